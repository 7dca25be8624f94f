// The shell's own work in the UI process for one `movri_app_ready` call from the panel page,
// step by step as the bridge and the dispatcher do it, without WebKit: read the arguments' JSON
// text, parse the page's address, admit the call, copy the admitting grants into the invocation,
// find the command, check the own page, write the answer's envelope. `WholeCall` runs them in a
// row. What WebKit and JavaScriptCore add around it (the message and the reply crossing the process
// boundary) is measured end to end by bench/shell/run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "build_settings.h"
#include "context/access_table.h"
#include "desktop/dispatch.h"
#include "panel/own_page.h"
#include "shell/access.h"
#include "shell/detail/core.h"
#include "url/url.h"

namespace {

// The arguments' JSON text of the page API's message for the call.
const std::string ARGUMENTS = "{}";

const shell::AccessTable& table() {
    static const shell::AccessTable t = *context::build_access_table(desktop::own_command_names());
    return t;
}

void ArgumentsParse(benchmark::State& state) {
    for (auto _ : state) {
        auto args = nlohmann::json::parse(ARGUMENTS, nullptr, false);
        benchmark::DoNotOptimize(args);
    }
}

void PageAddress(benchmark::State& state) {
    for (auto _ : state) {
        auto page = url::parse(settings::PANEL_ADDRESS);
        benchmark::DoNotOptimize(page);
    }
}

void Admission(benchmark::State& state) {
    const auto page = url::parse(settings::PANEL_ADDRESS);
    const shell::CallOrigin origin{shell::CallOrigin::Remote, &*page};
    for (auto _ : state) {
        auto grants =
            shell::check_command_access(table(), "movri_app_ready", "main", "main", origin);
        benchmark::DoNotOptimize(grants);
    }
}

void GrantsCopy(benchmark::State& state) {
    const auto page = url::parse(settings::PANEL_ADDRESS);
    const shell::CallOrigin origin{shell::CallOrigin::Remote, &*page};
    const auto grants =
        shell::check_command_access(table(), "movri_app_ready", "main", "main", origin);
    for (auto _ : state) {
        std::vector<shell::AccessGrant> copied;
        for (const auto* grant : grants)
            copied.push_back(*grant);
        benchmark::DoNotOptimize(copied);
    }
}

void FindCommand(benchmark::State& state) {
    for (auto _ : state) {
        auto command = desktop::find_shell_command("movri_app_ready");
        benchmark::DoNotOptimize(command);
    }
}

void OwnPage(benchmark::State& state) {
    const std::string address = settings::PANEL_ADDRESS;
    for (auto _ : state) {
        bool own = panel::is_own_page("main", std::string_view(address));
        benchmark::DoNotOptimize(own);
    }
}

// The answer as the page receives it: a JavaScript value made in the shell.
JSCContext* answer_context() {
    static JSCContext* context = jsc_context_new();
    return context;
}

void Envelope(benchmark::State& state) {
    for (auto _ : state) {
        JSCValue* value = shell::detail::answer_value(answer_context(), nullptr);
        benchmark::DoNotOptimize(value);
        g_object_unref(value);
    }
}

void WholeCall(benchmark::State& state) {
    const std::string address = settings::PANEL_ADDRESS;
    for (auto _ : state) {
        const std::string key = "movri_app_ready";
        nlohmann::json args = nlohmann::json::parse(ARGUMENTS, nullptr, false);
        const auto page = url::parse(address);
        const shell::CallOrigin origin{shell::CallOrigin::Remote, &*page};
        const auto grants = shell::check_command_access(table(), key, "main", "main", origin);
        std::vector<shell::AccessGrant> copied;
        for (const auto* grant : grants)
            copied.push_back(*grant);
        const auto* command = desktop::find_shell_command(key);
        bool own = command && panel::is_own_page("main", std::string_view(address));
        JSCValue* value = shell::detail::answer_value(
            answer_context(), own ? nlohmann::json() : nlohmann::json("no"));
        benchmark::DoNotOptimize(args);
        benchmark::DoNotOptimize(value);
        g_object_unref(value);
    }
}

BENCHMARK(ArgumentsParse);
BENCHMARK(PageAddress);
BENCHMARK(Admission);
BENCHMARK(GrantsCopy);
BENCHMARK(FindCommand);
BENCHMARK(OwnPage);
BENCHMARK(Envelope);
BENCHMARK(WholeCall);

}  // namespace

BENCHMARK_MAIN();

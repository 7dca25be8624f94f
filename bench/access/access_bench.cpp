// check_command_access against the built table: the three outcomes a page call can have.
#include <benchmark/benchmark.h>

#include "context/access_table.h"
#include "desktop/dispatch.h"
#include "shell/access.h"
#include "url/url.h"

namespace {

const shell::AccessTable& table() {
    static const shell::AccessTable t = *context::build_access_table(desktop::own_command_names());
    return t;
}

void run(benchmark::State& state, std::string_view key, const char* page_address) {
    const auto page = url::parse(page_address);
    if (!page) {
        state.SkipWithError("page address does not parse");
        return;
    }
    const shell::CallOrigin origin{shell::CallOrigin::Remote, &*page};
    const shell::AccessTable& t = table();
    for (auto _ : state) {
        auto grants = shell::check_command_access(t, key, "main", "main", origin);
        benchmark::DoNotOptimize(grants);
    }
}

constexpr const char* PANEL = "https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11";

// Admitted by the application host's grant and the subdomain grant: three URL patterns tried.
void AdmittedRemote(benchmark::State& s) {
    run(s, "plugin:window|inner_size", PANEL);
}
// Not a key: one map look-up.
void RefusedKey(benchmark::State& s) {
    run(s, "plugin:window|set_title", PANEL);
}
// A key, but no grant's origin matches.
void RefusedOrigin(benchmark::State& s) {
    run(s, "plugin:window|inner_size", "https://example.com/app/field-inventory?standalone=1");
}

BENCHMARK(AdmittedRemote);
BENCHMARK(RefusedKey);
BENCHMARK(RefusedOrigin);

}  // namespace

BENCHMARK_MAIN();

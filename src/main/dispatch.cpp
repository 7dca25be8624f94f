#include "main/dispatch.h"

#include <memory>
#include <optional>
#include <string>

#include "main/gate.h"
#include "main/speech.h"
#include "main/update.h"
#include "main/window_commands.h"
#include "shell/app.h"
#include "signin/commands.h"

namespace desktop {

namespace {

using Json = nlohmann::json;
using Answer = base::Result<Json>;

base::Result<std::shared_ptr<UpdateSlot>> update_slot(const shell::Invocation& inv) {
    auto slot = inv.app ? inv.app->state<UpdateSlot>() : nullptr;
    if (!slot) return base::fail(inv.command + ": no update slot registered");
    return slot;
}

Answer run_tts_available(shell::Invocation&) {
    return tts_available();
}

Answer run_tts_stop(shell::Invocation&) {
    return tts_stop();
}

Answer run_tts_speak(shell::Invocation& inv) {
    const auto text = inv.required_string("text");
    if (!text) return base::fail(text.error());
    const auto lang = inv.optional_string("lang");
    if (!lang) return base::fail(lang.error());
    const auto rate = read_speech_rate(inv);
    if (!rate) return base::fail(rate.error());
    return tts_speak(*text, *lang, *rate);
}

Answer run_gate(shell::Invocation& inv) {
    return movri_gate_show(inv.window);
}

Answer run_app_ready(shell::Invocation& inv) {
    return movri_app_ready(inv.window);
}

Answer run_update_begin(shell::Invocation& inv) {
    const auto slot = update_slot(inv);
    if (!slot) return base::fail(slot.error());
    const auto filename = inv.required_string("filename");
    if (!filename) return base::fail(filename.error());
    const auto total = inv.optional_u64("total");
    if (!total) return base::fail(total.error());
    return movri_update_begin(**slot, *filename, total->value_or(0));
}

Answer run_update_chunk(shell::Invocation& inv) {
    const auto slot = update_slot(inv);
    if (!slot) return base::fail(slot.error());
    const auto data = inv.required_string("data");
    if (!data) return base::fail(data.error());
    return movri_update_chunk(*inv.app, **slot, *data);
}

Answer run_update_install(shell::Invocation& inv) {
    const auto slot = update_slot(inv);
    if (!slot) return base::fail(slot.error());
    return movri_update_install(*inv.app, **slot);
}

Answer run_open_app_window(shell::Invocation& inv) {
    const auto url = inv.required_string("url");
    if (!url) return base::fail(url.error());
    return movri_open_app_window(*url);
}

Answer run_window_ctl(shell::Invocation& inv) {
    const auto op = inv.required_string("op");
    if (!op) return base::fail(op.error());
    const auto width = inv.optional_number("width");
    if (!width) return base::fail(width.error());
    const auto height = inv.optional_number("height");
    if (!height) return base::fail(height.error());
    return movri_window_ctl(inv.window, *op, *width, *height);
}

Answer run_open_window(shell::Invocation& inv) {
    const auto url = inv.required_string("url");
    if (!url) return base::fail(url.error());
    const auto width = inv.optional_number("width");
    if (!width) return base::fail(width.error());
    const auto height = inv.optional_number("height");
    if (!height) return base::fail(height.error());
    const auto label = inv.optional_string("label");
    if (!label) return base::fail(label.error());
    const auto title = inv.optional_string("title");
    if (!title) return base::fail(title.error());
    return movri_open_window(*inv.app, *url, *width, *height, *label, *title);
}

Answer run_signin_mint(shell::Invocation& inv) {
    const auto access = inv.required_string("access");
    if (!access) return base::fail(access.error());
    return signin::movri_signin_mint(inv.window, *access);
}

Answer run_signin_share(shell::Invocation& inv) {
    const auto ticket = inv.required_string("ticket");
    if (!ticket) return base::fail(ticket.error());
    return signin::movri_signin_share(inv.window, *ticket);
}

Answer run_signin_forget(shell::Invocation&) {
    return signin::movri_signin_forget();
}

Answer run_signin_forget_here(shell::Invocation& inv) {
    return signin::movri_signin_forget_here(inv.window);
}

Answer run_signin_state(shell::Invocation& inv) {
    return signin::movri_signin_state(inv.window);
}

// The body runs on a blocking worker and answers the page from there. A body that throws is
// answered with the throw's text, so the page's promise does not wait for ever.
void run_on_blocking_worker(shell::App& app, std::shared_ptr<shell::Invocation> task,
                            CommandBody body) {
    (void)app.spawn_blocking<void>([task = std::move(task), body] {
        try {
            task->resolver.answer(body(*task));
        } catch (const std::exception& e) {
            task->resolver.answer(base::fail(e.what()));
        } catch (...) {
            task->resolver.answer(base::fail(task->command + ": failed"));
        }
    });
}

}  // namespace

constexpr std::array<ShellCommand, 17> SHELL_COMMANDS = {{
    {"tts_available", Runs::AtOnce, run_tts_available},
    {"tts_stop", Runs::AtOnce, run_tts_stop},
    {"tts_speak", Runs::AtOnce, run_tts_speak},
    {"movri_gate_open", Runs::AtOnce, run_gate},
    {"movri_gate_show", Runs::AtOnce, run_gate},
    {"movri_app_ready", Runs::AtOnce, run_app_ready},
    {"movri_update_begin", Runs::AtOnce, run_update_begin},
    {"movri_update_chunk", Runs::AtOnce, run_update_chunk},
    {"movri_update_install", Runs::AtOnce, run_update_install},
    {"movri_open_app_window", Runs::AtOnce, run_open_app_window},
    {"movri_window_ctl", Runs::Async, run_window_ctl},
    {"movri_open_window", Runs::Async, run_open_window},
    {"movri_signin_mint", Runs::Blocking, run_signin_mint},
    {"movri_signin_share", Runs::Blocking, run_signin_share},
    {"movri_signin_forget", Runs::Blocking, run_signin_forget},
    {"movri_signin_forget_here", Runs::Blocking, run_signin_forget_here},
    {"movri_signin_state", Runs::Blocking, run_signin_state},
}};

const ShellCommand* find_shell_command(std::string_view name) {
    for (const ShellCommand& command : SHELL_COMMANDS) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

base::Result<float> read_speech_rate(const shell::Invocation& invocation) {
    const auto value = invocation.value("rate", false);
    if (!value) return base::fail(value.error());
    const Json* rate = *value;
    if (rate == nullptr || rate->is_null()) return 1.0f;
    if (!rate->is_number()) {
        return base::fail(invocation.invalid_args(
            "rate", "invalid type: " + std::string(rate->type_name()) + ", expected f32"));
    }
    return rate->get<float>();
}

bool dispatch_command(shell::Invocation& invocation) {
    const ShellCommand* command = find_shell_command(invocation.command);
    if (command == nullptr) return false;
    if (command->runs == Runs::AtOnce) {
        invocation.resolver.answer(command->body(invocation));
        return true;
    }
    // The task owns the call from here on; its argument errors are answered from the worker.
    auto task = std::make_shared<shell::Invocation>(std::move(invocation));
    if (command->runs == Runs::Blocking && task->app != nullptr) {
        shell::App& app = *task->app;
        run_on_blocking_worker(app, std::move(task), command->body);
        return true;
    }
    shell::App* app = task->app;
    if (app == nullptr) {
        task->resolver.answer(base::fail(task->command + ": no application"));
        return true;
    }
    app->spawn([task, body = command->body] { task->resolver.answer(body(*task)); });
    return true;
}

}  // namespace desktop

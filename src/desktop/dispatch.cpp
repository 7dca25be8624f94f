#include "desktop/dispatch.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "desktop/gate.h"
#include "desktop/speech.h"
#include "desktop/update.h"
#include "desktop/window_commands.h"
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
    return movri_update_begin(inv.window, **slot, *filename, total->value_or(0));
}

Answer run_update_chunk(shell::Invocation& inv) {
    const auto slot = update_slot(inv);
    if (!slot) return base::fail(slot.error());
    const auto data = inv.required_string("data");
    if (!data) return base::fail(data.error());
    return movri_update_chunk(*inv.app, inv.window, **slot, *data);
}

Answer run_update_install(shell::Invocation& inv) {
    const auto slot = update_slot(inv);
    if (!slot) return base::fail(slot.error());
    return movri_update_install(*inv.app, inv.window, **slot);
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

// The one thread of the Runs::InOrder calls, started by the first: a queue worked off in order.
class OrderedWorker {
  public:
    // False when the thread cannot be started.
    bool submit(std::function<void()> task) {
        std::lock_guard lock(mutex_);
        if (!started_) {
            try {
                std::thread([this] { work(); }).detach();
            } catch (const std::system_error&) {
                return false;
            }
            started_ = true;
        }
        tasks_.push_back(std::move(task));
        wake_.notify_one();
        return true;
    }

  private:
    [[noreturn]] void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool started_ = false;
};

// Never destroyed: its detached thread may still be waiting on it while the process ends.
OrderedWorker& ordered_worker() {
    static auto* worker = new OrderedWorker;
    return *worker;
}

}  // namespace

// The one list of the commands dispatch answers; the access table admits what it names.
constexpr ShellCommand SHELL_COMMANDS[] = {
    {"tts_available", Runs::InOrder, run_tts_available},
    {"tts_stop", Runs::InOrder, run_tts_stop},
    {"tts_speak", Runs::InOrder, run_tts_speak},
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
};

// Admitted own names that no body answers: the shell answers them "not found".
constexpr std::string_view UNANSWERED_COMMANDS[] = {
    "zefo_devtools",
    "zefo_private_window",
    "zefo_set_options",
};

// Both lists in byte order, the order in which the program's capability names their rules.
constexpr auto OWN_COMMAND_NAMES = [] {
    std::array<std::string_view, std::size(SHELL_COMMANDS) + std::size(UNANSWERED_COMMANDS)> names;
    auto next = names.begin();
    for (const ShellCommand& command : SHELL_COMMANDS)
        *next++ = command.name;
    std::ranges::copy(UNANSWERED_COMMANDS, next);
    std::ranges::sort(names);
    return names;
}();

std::span<const ShellCommand> shell_commands() {
    return SHELL_COMMANDS;
}

std::span<const std::string_view> unanswered_commands() {
    return UNANSWERED_COMMANDS;
}

std::span<const std::string_view> own_command_names() {
    return OWN_COMMAND_NAMES;
}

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
    if (command->runs == Runs::InOrder) {
        const bool queued = ordered_worker().submit(
            [task, body = command->body] { task->resolver.answer(run_guarded(body, *task)); });
        if (!queued) task->resolver.answer(base::fail(task->command + ": no worker thread"));
        return true;
    }
    if (command->runs == Runs::Blocking && task->app != nullptr) {
        (void)task->app->spawn_blocking<void>(
            [task, body = command->body] { task->resolver.answer(run_guarded(body, *task)); });
        return true;
    }
    shell::App* app = task->app;
    if (app == nullptr) {
        task->resolver.answer(base::fail(task->command + ": no application"));
        return true;
    }
    app->spawn([task, body = command->body] { task->resolver.answer(run_guarded(body, *task)); });
    return true;
}

base::Result<Json> run_guarded(CommandBody body, shell::Invocation& invocation) {
    try {
        return body(invocation);
    } catch (const std::exception& e) {
        return base::fail(e.what());
    } catch (...) {
        return base::fail(invocation.command + ": failed");
    }
}

}  // namespace desktop

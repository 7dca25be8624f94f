// The program's own page commands: the table of names and the one handler the shell calls.
#pragma once

#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/invocation.h"

namespace desktop {

// Whether a command's body runs inside the dispatcher on the calling (main) thread, as a task on
// the app's async workers that answers later, as a task on one thread of its own after every
// earlier such call (speech: its child processes are waited for off the main thread, and each
// stop still lands before the text spoken after it), or on a blocking worker that answers later
// (bodies that wait on the keyring, a file lock or the network hold no async worker).
enum class Runs { AtOnce, Async, InOrder, Blocking };

// Reads the command's arguments from the invocation in their fixed order, then runs the body.
using CommandBody = base::Result<nlohmann::json> (*)(shell::Invocation&);

struct ShellCommand {
    std::string_view name;
    Runs runs;
    CommandBody body;
};

// The commands dispatch answers, as SHELL_COMMANDS in dispatch.cpp lists them.
std::span<const ShellCommand> shell_commands();

// Own names the access table admits but no body answers: dispatch leaves them to the shell.
std::span<const std::string_view> unanswered_commands();

// Every own name, answered or not, in byte order: what the access table admits of its own.
std::span<const std::string_view> own_command_names();

// The entry of SHELL_COMMANDS whose name equals `name` byte for byte, or null.
const ShellCommand* find_shell_command(std::string_view name);

// The shell's invoke handler: false for a name outside SHELL_COMMANDS (the invocation is left
// as it was); otherwise true, and the invocation is answered now or by its task.
bool dispatch_command(shell::Invocation& invocation);

// Runs a command's body; a throw out of it becomes its error text, so that a task's throw on a
// worker thread never ends the process.
base::Result<nlohmann::json> run_guarded(CommandBody body, shell::Invocation& invocation);

// tts_speak's "rate": 1.0 when missing or null, any JSON number as single precision.
base::Result<float> read_speech_rate(const shell::Invocation& invocation);

}  // namespace desktop

// The setup hook: application state, the first page, the main window and its hooks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "panel/start_address.h"
#include "shell/app.h"

namespace desktop {

// What shell_main hands to the hook, fixed for the process.
struct SetupCapture {
    std::string window_title;
    panel::StartAddress start;
};

// Runs once on the main thread when the loop is ready; an error is the main window's.
base::Status setup_shell(shell::App& app, const SetupCapture& capture);

// The main window's address for the first page: the page parsed when it begins with "http",
// else the built-in "index.html". The error is the end-of-process message.
base::Result<std::string> main_window_address(std::string_view first_page);

// The same for the start address as the first page, by its text as typed and its parse.
std::string main_window_address(const panel::StartAddress& start);

// The host of the start address, as parsed, for the permission policy: none when it has no host.
std::optional<std::string> permission_host(const url::Url& start);

}  // namespace desktop

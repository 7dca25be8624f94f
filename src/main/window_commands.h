// The page's window commands: control of its own window, further windows, further instances.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/window.h"

namespace shell {
class App;
}

namespace desktop {

// movri_window_ctl, run on an async worker: applies "op" to the caller's window.
// Arguments already read by the dispatcher in the order op, width, height.
base::Result<nlohmann::json> movri_window_ctl(const shell::Window& caller, const std::string& op,
                                              std::optional<double> width,
                                              std::optional<double> height);

// movri_open_window, run on an async worker: opens (or brings forward) a window on the panel's
// host. Arguments already read in the order url, width, height, label, title.
base::Result<nlohmann::json> movri_open_window(shell::App& app, const std::string& url,
                                               std::optional<double> width,
                                               std::optional<double> height,
                                               const std::optional<std::string>& label,
                                               const std::optional<std::string>& title);

// movri_open_app_window, run at once on the main thread: starts another instance of the
// program on an address of the panel's host.
base::Result<nlohmann::json> movri_open_app_window(const std::string& url);

}  // namespace desktop

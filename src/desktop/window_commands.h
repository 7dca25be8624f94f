// The page's window commands: control of its own window, further windows, further instances.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/window.h"

namespace shell {
class App;
}

namespace desktop {

// One dimension of a requested window size, in logical pixels: the default when none is given,
// then raised to `low`, then lowered to `high`.
struct SizeRule {
    double fallback, low, high;
};
inline constexpr SizeRule CTL_WIDTH{1280, 320, 7680}, CTL_HEIGHT{800, 240, 4320};
inline constexpr SizeRule OPEN_WIDTH{1280, 480, 7680}, OPEN_HEIGHT{800, 360, 4320};

double clamp_dimension(std::optional<double> value, const SizeRule& rule);

// The label of a window opened for the page: the ASCII letters, digits, "_" and "-" of the
// requested label (or of "movri-game"), at most 48 of them; "movri-game" when none is left.
std::string window_label(const std::optional<std::string>& requested);

// The script every load of a window opened for the page runs first: the panel address as the
// parser writes it, then the page script; unlike the main window, no boot language.
std::string open_window_init_script(std::string_view panel_address);

// What the page receives when building a window fails.
std::string window_build_error_text(const std::string& error);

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

// What a new instance is started from: the program file and the name it is given (argv[0]).
struct OwnExecutable {
    std::string program, name;
};

// The running program's file; after an upgrade replaced it, the new file at its path; after it
// was removed, the running image itself through /proc/self/exe (under the old file's name).
base::Result<OwnExecutable> own_executable();

}  // namespace desktop

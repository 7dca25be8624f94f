#include "main/window_commands.h"

namespace desktop {

base::Result<nlohmann::json> movri_window_ctl(const shell::Window&, const std::string&,
                                              std::optional<double>, std::optional<double>) {
    return base::fail("movri_window_ctl: not available yet");
}

base::Result<nlohmann::json> movri_open_window(shell::App&, const std::string&,
                                               std::optional<double>, std::optional<double>,
                                               const std::optional<std::string>&,
                                               const std::optional<std::string>&) {
    return base::fail("movri_open_window: not available yet");
}

base::Result<nlohmann::json> movri_open_app_window(const std::string&) {
    return base::fail("movri_open_app_window: not available yet");
}

}  // namespace desktop

// Whether a caller is the application's own main page: window "main" showing an https page on
// the panel's host.
#pragma once

#include <optional>
#include <string_view>

#include "shell/window.h"

namespace panel {

// Asks the web view for the address of the calling document (through the main loop when called
// elsewhere); a failure to get it, or a caller that is no longer the committed document,
// answers false.
bool is_own_page(const shell::Window& web_view);

// The same rule over a label and a current address (none when it could not be read).
bool is_own_page(std::string_view label, std::optional<std::string_view> current_address);

}  // namespace panel

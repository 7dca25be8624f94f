// The address the main window starts at, fixed once at start-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// The first command-line argument, exactly as typed, when it is an https address on the
// panel's host; otherwise a copy of `panel_address`. Only hosts are compared.
std::string choose_start_address(std::optional<std::string_view> first_argument,
                                 std::string_view panel_address);

}  // namespace desktop

// The address the main window starts at, fixed once at start-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url.h"

namespace panel {

// The first command-line argument, exactly as typed, when it is an https address on the
// panel's host; otherwise a copy of `panel_address`. Only hosts are compared.
std::string choose_start_address(std::optional<std::string_view> first_argument,
                                 std::string_view panel_address);

// The chosen start address, parsed once for every step of start-up that needs it.
struct StartAddress {
    std::string text;  // exactly as typed: what the page globals carry
    url::Url url;
};

// Fails with "invalid start address: the address does not parse" when `text` does not parse.
base::Result<StartAddress> parse_start_address(std::string text);

}  // namespace panel

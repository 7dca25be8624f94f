// The page globals and page script that every load of the main window runs first.
#pragma once

#include <string>
#include <string_view>

namespace desktop {

// The text as a double-quoted script literal: quote and backslash escaped, \t \r \n \0, and
// every other unprintable code point as \u{hex}. Bytes that are not UTF-8 become U+FFFD.
std::string quoted_literal(std::string_view text);

// "window.__MV_PANEL_URL=...;\nwindow.__MV_BOOT_LANG=...;\n" followed by the page script.
std::string main_init_script(std::string_view start_address, std::string_view boot_language);

}  // namespace desktop

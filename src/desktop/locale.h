// Locale rules of start-up: the window title and the page's boot language.
#pragma once

#include <string>
#include <string_view>

namespace desktop {

inline constexpr std::string_view ENGLISH_TITLE = "Field Inventory";
inline constexpr std::string_view PERSIAN_TITLE = "انبار میدانی";

// The main window's title from LC_ALL, LC_MESSAGES, LANG and LANGUAGE.
std::string window_title_for_locale();

// Whether a locale value ("fa_IR.UTF-8", "fa@x", "pes") names the Persian language.
bool is_persian_locale(std::string_view value);

// The two-byte language code of the first of LC_ALL, LC_MESSAGES, LANG that gives one, or "".
std::string boot_language();

}  // namespace desktop

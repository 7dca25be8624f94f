/*
 * Chooses the window title and the page's language code from the process environment. Both walk
 * the same variables in order, but the title trims values and lets LANGUAGE replace the choice,
 * while the language code does neither. Views from locale_variable point into the environment, so
 * they hold only until it is changed.
 */
#include "desktop/locale.h"

#include <array>
#include <cstdlib>
#include <optional>

#include "base/text.h"
#include "desktop/unicode.h"

namespace desktop {

namespace {

// A locale variable counts only when it is set and holds valid text.
std::optional<std::string_view> locale_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    std::string_view text(value);
    if (!base::is_utf8(text)) return std::nullopt;
    return text;
}

// With no stop present, find_first_of gives npos and substr keeps the whole text.
std::string_view up_to_any(std::string_view text, std::string_view stops) {
    return text.substr(0, text.find_first_of(stops));
}

constexpr std::array<const char*, 3> LOCALE_VARIABLES = {"LC_ALL", "LC_MESSAGES", "LANG"};
constexpr std::array<std::string_view, 5> PERSIAN_CODES = {"fa", "fas", "per", "pes", "prs"};

}  // namespace

bool is_persian_locale(std::string_view value) {
    const std::string_view trimmed = base::trim_unicode_space(value);
    if (trimmed.empty()) return false;
    // The code is compared whole: "fa_IR.UTF-8" becomes "fa" and matches, "fab" does not.
    const std::string code = base::ascii_lower(up_to_any(trimmed, "-.@_"));
    for (std::string_view persian : PERSIAN_CODES) {
        if (code == persian) return true;
    }
    return false;
}

std::string window_title_for_locale() {
    std::optional<std::string_view> chosen;
    for (const char* name : LOCALE_VARIABLES) {
        const auto value = locale_variable(name);
        if (value && !base::trim_unicode_space(*value).empty()) {
            chosen = base::trim_unicode_space(*value);
            break;
        }
    }
    if (!chosen) return std::string(ENGLISH_TITLE);
    std::string_view v = *chosen;
    // The C locale means untranslated output; LANGUAGE does not override it.
    if (v == "C" || v == "POSIX" || v.starts_with("C.")) return std::string(ENGLISH_TITLE);
    // With LANG "en_US.UTF-8" and LANGUAGE ":fa:en", the empty first piece is skipped and "fa"
    // decides the title; later pieces are not looked at.
    if (const auto language = locale_variable("LANGUAGE")) {
        std::string_view rest = base::trim_unicode_space(*language);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const std::string_view piece = base::trim_unicode_space(rest.substr(0, colon));
            if (!piece.empty()) {
                v = piece;
                break;
            }
            if (colon == std::string_view::npos) break;
            rest = rest.substr(colon + 1);
        }
    }
    return std::string(is_persian_locale(v) ? PERSIAN_TITLE : ENGLISH_TITLE);
}

std::string boot_language() {
    for (const char* name : LOCALE_VARIABLES) {
        const auto value = locale_variable(name);
        if (!value) continue;
        // A code of another length passes the turn to the next variable: "C.UTF-8" gives "c" and
        // "pes" has three bytes, so neither is returned.
        std::string code = lowercase(up_to_any(*value, "_.-@"));
        if (code.size() == 2) return code;
    }
    return {};
}

}  // namespace desktop

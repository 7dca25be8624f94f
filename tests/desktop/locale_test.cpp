/*
 * Checks how the user's language is taken from the environment: the window title, the recognition
 * of Persian locale names and the two-letter boot language. For the title and the boot language
 * each table row is written into the process environment through a ScopedEnv, which has to stay
 * alive while the function under test reads the variables.
 */
#include "desktop/locale.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace desktop {
namespace {

using test_support::ScopedEnv;
using Var = std::optional<std::string>;

constexpr const char* ENGLISH = "Field Inventory";
constexpr const char* PERSIAN = "انبار میدانی";

// An empty optional means the variable is unset, which is a different case from one set to an
// empty string.
struct LocaleCase {
    Var language, lc_all, lc_messages, lang;
    std::string expected;
};

// Names all four variables even where a case leaves them unset, so that the session running the
// test does not decide the result. The object is built directly in the caller's variable, without
// a copy or move.
ScopedEnv locale_env(const LocaleCase& c) {
    return ScopedEnv{{"LANGUAGE", c.language},
                     {"LC_ALL", c.lc_all},
                     {"LC_MESSAGES", c.lc_messages},
                     {"LANG", c.lang}};
}

TEST(WindowTitle, ChosenFromTheLocaleVariables) {
    // The first non-blank value of LC_ALL, LC_MESSAGES and LANG is the locale. LANGUAGE counts
    // only when that locale is a real one: ":fa:en" with en_US skips the empty piece and gives
    // Persian, while "fa" with C.UTF-8 stays English.
    const LocaleCase cases[] = {
        // language, LC_ALL, LC_MESSAGES, LANG
        {{}, "", {}, "fa_IR.UTF-8", PERSIAN},
        {"fa", "C.UTF-8", {}, {}, ENGLISH},
        {":fa:en", {}, {}, "en_US.UTF-8", PERSIAN},
        {{}, {}, {}, "POSIX", ENGLISH},
        {{}, {}, {}, {}, ENGLISH},
        {"fa", {}, {}, {}, ENGLISH},  // LANGUAGE alone is not enough
        {{}, {}, {}, "C", ENGLISH},
        {"fa", {}, {}, "C", ENGLISH},
        {{}, "  fa_IR.UTF-8 ", {}, "en_US", PERSIAN},
        {{}, " ", "fa", "en_US", PERSIAN},  // blank LC_ALL is skipped
        {{}, "fa_IR", {}, {}, PERSIAN},
        {{}, {}, "fa_IR", "en_US", PERSIAN},
        {"en", "fa_IR", {}, {}, ENGLISH},    // LANGUAGE overrides a real locale
        {" : :", "fa_IR", {}, {}, PERSIAN},  // only empty pieces: v stays
        {"", "fa_IR", {}, {}, PERSIAN},
        {"pes:en", {}, {}, "de_DE", PERSIAN},
        {{}, {}, {}, "Cx", ENGLISH},
        {{}, {}, {}, std::string("fa\xff"), ENGLISH},  // not valid text: does not count
    };
    for (const LocaleCase& c : cases) {
        const auto env = locale_env(c);
        EXPECT_EQ(window_title_for_locale(), c.expected)
            << "LANGUAGE=" << c.language.value_or("(unset)")
            << " LC_ALL=" << c.lc_all.value_or("(unset)")
            << " LC_MESSAGES=" << c.lc_messages.value_or("(unset)")
            << " LANG=" << c.lang.value_or("(unset)");
    }
}

TEST(PersianLocale, NamesOfPersian) {
    // Blanks around the value are dropped, Unicode ones included, and the part before "_", "-",
    // "." or "@" is compared whole and without regard to case. So "FA" and "fa@latin" match, but
    // "far" does not, although it begins with "fa".
    const std::pair<const char*, bool> cases[] = {
        {"fa", true},       {"FA", true},        {"fa_IR.UTF-8", true},  {"fa-IR", true},
        {"fa@latin", true}, {"  fa_IR  ", true}, {"\tFa-ir\n", true},    {"fas", true},
        {"per", true},      {"pes", true},       {"prs", true},          {"\u00a0fa\u3000", true},
        {"far", false},     {"f", false},        {"en_US.UTF-8", false}, {"C", false},
        {"", false},        {"   ", false},      {"f a", false},         {"_fa", false},
        {"fä", false},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(is_persian_locale(value), expected) << '"' << value << '"';
    }
}

struct BootCase {
    Var lc_all, lc_messages, lang;
    std::string expected;
};

TEST(BootLanguage, FirstTwoByteCode) {
    // The variables are tried in order, and a value counts only if its lowercased part before the
    // separator is exactly two bytes. With C.UTF-8, de_DE and en_US, "c" is too short, so the
    // answer is "de"; "fas_IR" alone leaves nothing and gives an empty string.
    const BootCase cases[] = {
        {"fa_IR.UTF-8", {}, {}, "fa"},
        {"C.UTF-8", "de_DE", "en_US", "de"},  // "c" is one byte
        {"C.UTF-8", {}, "en_US", "en"},
        {{}, {}, "en@latin", "en"},
        {" fa_IR", {}, "en_US", "en"},  // not trimmed: three bytes
        {"POSIX", {}, {}, ""},
        {{}, {}, {}, ""},
        {"FA-ir", {}, {}, "fa"},
        {"", "", "pt.UTF-8", "pt"},
        {"fas_IR", {}, {}, ""},
        {"ÄB", {}, "en", "en"},                  // "äb" is three bytes
        {std::string("e\xff"), {}, "fa", "fa"},  // not valid text: skipped
        {"İ", {}, {}, ""},                       // full lowercasing: three bytes
    };
    for (const BootCase& c : cases) {
        // LANGUAGE is "fa" in every case to show that boot_language ignores it: the rows expecting
        // "en" or an empty string would fail otherwise.
        ScopedEnv env{{"LC_ALL", c.lc_all},
                      {"LC_MESSAGES", c.lc_messages},
                      {"LANG", c.lang},
                      {"LANGUAGE", "fa"}};
        EXPECT_EQ(boot_language(), c.expected)
            << "LC_ALL=" << c.lc_all.value_or("(unset)")
            << " LC_MESSAGES=" << c.lc_messages.value_or("(unset)")
            << " LANG=" << c.lang.value_or("(unset)");
    }
}

}  // namespace
}  // namespace desktop

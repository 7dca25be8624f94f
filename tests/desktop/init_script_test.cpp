/*
 * Checks the text put together for the page script, working on strings alone with no window.
 * quoted_literal turns any bytes into a double-quoted literal, main_init_script places two window
 * globals made from such literals in front of the fixed bridge script, and that bridge script has
 * to carry the platform domain from the build settings already.
 */
#include "desktop/init_script.h"

#include <gtest/gtest.h>

#include <string>

#include "build_settings.h"
#include "page-script/desktop_bridge_script.h"

namespace desktop {
namespace {

TEST(QuotedLiteral, EscapesWhatAScriptCannotHoldAsIs) {
    // The NUL row gives its length, 3, because building the string from a plain char pointer would
    // stop after "a" and test nothing.
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"https://app.movri.io/a?b=1", R"("https://app.movri.io/a?b=1")"},
        {R"(a"b)", R"("a\"b")"},
        {R"(a\b)", R"("a\\b")"},
        {"a\tb\rc\nd", R"("a\tb\rc\nd")"},
        {std::string("a\0b", 3), R"("a\0b")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        {"\xc2\x85", R"("\u{85}")"},                                    // C1 control
        {"a\u200bb\u2028c\u2029", R"("a\u{200b}b\u{2028}c\u{2029}")"},  // Cf, Zl, Zp
        {"\ue000", R"("\u{e000}")"},                                    // private use
        {"\U000e0001", R"("\u{e0001}")"},                               // format (language tag)
        {"\xcd\xb8", R"("\u{378}")"},                                   // unassigned
        {"انبار میدانی", R"("انبار میدانی")"},
        {"a b\u00a0c", "\"a b\u00a0c\""},  // blanks are printable
        {"\U0001F600", "\"\U0001F600\""},
        {"\xff", "\"\xEF\xBF\xBD\""},  // not UTF-8
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(quoted_literal(text), expected) << text;
    }
}

TEST(MainInitScript, GlobalsThenThePageScript) {
    // The address holds two quotes and a backslash, so the expected globals below also prove that
    // main_init_script escapes its arguments.
    const std::string script = main_init_script(R"(https://app.movri.io/"x"\y)", "fa");
    const std::string globals =
        "window.__MV_PANEL_URL=\"https://app.movri.io/\\\"x\\\"\\\\y\";\n"
        "window.__MV_BOOT_LANG=\"fa\";\n";
    // Equal sizes rule out extra text between or after the two parts, and keep the substr calls
    // below within range.
    ASSERT_EQ(script.size(), globals.size() + page_script::DESKTOP_BRIDGE_SCRIPT.size());
    EXPECT_EQ(script.substr(0, globals.size()), globals);
    EXPECT_EQ(script.substr(globals.size()), page_script::DESKTOP_BRIDGE_SCRIPT);
}

TEST(PageScript, TrustsThePlatformDomainOfTheBuild) {
    // The spacing and quotes are matched exactly, so reformatting this line of the script breaks
    // the test.
    const std::string line =
        std::string("var PLATFORM_DOMAIN = \"") + settings::PLATFORM_DOMAIN + "\";";
    EXPECT_NE(page_script::DESKTOP_BRIDGE_SCRIPT.find(line), std::string_view::npos);
    EXPECT_EQ(page_script::DESKTOP_BRIDGE_SCRIPT.find("@MOVRI_"), std::string_view::npos)
        << "a setting left out";
}

TEST(MainInitScript, EmptyBootLanguageIsAnEmptyLiteral) {
    const std::string script = main_init_script("https://app.movri.io/", "");
    // The global is still assigned, so the page reads an empty string and not undefined.
    EXPECT_NE(script.find("window.__MV_BOOT_LANG=\"\";\n"), std::string::npos);
}

}  // namespace
}  // namespace desktop

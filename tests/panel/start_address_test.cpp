/*
 * Checks choose_start_address, which returns either the program's argument or the panel address.
 * The argument wins only if it parses as https on the panel's host; otherwise the panel address
 * comes back as it was given.
 */
#include "panel/start_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace panel {
namespace {

constexpr const char* PANEL = "https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11";

struct Case {
    std::optional<std::string> argument;
    std::string expected;
};

TEST(StartAddress, FirstArgumentOnlyWhenHttpsOnThePanelHost) {
    // Two rows hold the panel's host name in the wrong place, once in the path and once at the
    // front of a longer host; comparing parsed hosts refuses both, where a text search would not.
    // A port or user name leaves the host equal.
    const Case cases[] = {
        {std::nullopt, PANEL},
        {"https://app.movri.io/app/other?x=1#frag", "https://app.movri.io/app/other?x=1#frag"},
        {"https://app.movri.io:8443/p", "https://app.movri.io:8443/p"},
        {"https://user:pw@app.movri.io/p", "https://user:pw@app.movri.io/p"},
        // Kept as typed, not as the parser writes it.
        {"HTTPS://APP.movri.io/a/../b", "HTTPS://APP.movri.io/a/../b"},
        {"http://app.movri.io/app/field-inventory", PANEL},
        {"https://zefo.movri.io/app", PANEL},
        {"https://movri.io/app", PANEL},
        {"https://evil.example/app.movri.io", PANEL},
        {"https://app.movri.io.evil.example/", PANEL},
        {"not an address", PANEL},
        {"/app/field-inventory", PANEL},
        {"", PANEL},
        {"--movri-unknown", PANEL},
        {std::string("https://app.movri.io/\xff"), PANEL},
    };
    for (const Case& c : cases) {
        std::optional<std::string_view> argument;
        if (c.argument) argument = *c.argument;
        EXPECT_EQ(choose_start_address(argument, PANEL), c.expected)
            << (c.argument ? *c.argument : "(none)");
    }
}

TEST(StartAddress, UnparsablePanelAddressIsKept) {
    // Without a panel host to compare with, even a good https argument loses.
    EXPECT_EQ(choose_start_address("https://app.movri.io/x", "no panel"), "no panel");
}

}  // namespace
}  // namespace panel

/*
 * Checks the panel's built-in address, the rule that ties a page to the panel's host, and the
 * parsing of a start address. on_panel_host is called with the page alone for the built-in panel
 * and with a second address for a panel of the test's choosing.
 */
#include "panel/address.h"

#include <gtest/gtest.h>

#include <string>

#include "panel/start_address.h"

namespace panel {
namespace {

TEST(PanelAddress, BuiltInAddressIsHttpsOnItsOwnHost) {
    EXPECT_EQ(address().href(),
              "https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11");
    EXPECT_TRUE(on_panel_host(address()));
}

TEST(PanelAddress, HostRuleAgainstAnotherPanel) {
    const auto panel = url::parse("https://panel.example:8443/p");
    ASSERT_TRUE(panel);
    // Scheme and host decide, the port does not: the panel is on 8443, yet port 9 passes. A
    // subdomain is another host.
    const std::pair<const char*, bool> cases[] = {
        {"https://PANEL.example/x", true}, {"https://panel.example:9/", true},
        {"http://panel.example/", false},  {"wss://panel.example/", false},
        {"https://app.movri.io/", false},  {"https://sub.panel.example/", false},
    };
    for (const auto& [page, expected] : cases) {
        const auto parsed = url::parse(page);
        ASSERT_TRUE(parsed) << page;
        EXPECT_EQ(on_panel_host(*parsed, *panel), expected) << page;
    }
}

TEST(StartAddressValue, TextAsTypedBesideItsParse) {
    const auto start = parse_start_address("HTTPS://APP.movri.io/a/../b");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->text, "HTTPS://APP.movri.io/a/../b");
    EXPECT_EQ(start->url.href(), "https://app.movri.io/b");
    // The last text has a scheme but no host.
    for (const char* text : {"", "not an address", "https://"}) {
        EXPECT_FALSE(parse_start_address(text)) << text;
    }
}

}  // namespace
}  // namespace panel

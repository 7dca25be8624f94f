/*
 * Runs is_own_page over pairs of window label and page address: the answer is true only for the
 * label main, byte for byte, together with an https address on the panel's host.
 */
#include "panel/own_page.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace panel {
namespace {

struct Case {
    std::string label;
    // Unset and empty are separate inputs, and both must give false.
    std::optional<std::string> address;
    bool expected;
};

TEST(OwnPage, MainWindowOnAnHttpsPageOfThePanelHost) {
    // The rows after the unset address all carry a good address, so their refusal comes from the
    // label alone.
    const Case cases[] = {
        {"main", "https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11", true},
        {"main", "https://app.movri.io/elsewhere#x", true},
        {"main", "https://app.movri.io:8443/", true},  // only the host counts
        {"main", "HTTPS://APP.MOVRI.IO/", true},       // as the parser writes it
        {"main", "http://app.movri.io/app/field-inventory", false},
        {"main", "https://zefo.movri.io/", false},
        {"main", "https://movri.io/", false},
        {"main", "https://sub.app.movri.io/", false},
        {"main", "mvapp://localhost/index.html", false},
        {"main", "about:blank", false},
        {"main", "", false},
        {"main", std::nullopt, false},  // the address could not be read
        {"Main", "https://app.movri.io/", false},
        {"main ", "https://app.movri.io/", false},
        {"movri-battle-1", "https://app.movri.io/", false},
        {"private-x", "https://app.movri.io/", false},
        {"movri-game", "https://app.movri.io/", false},
        {"", "https://app.movri.io/", false},
    };
    for (const Case& c : cases) {
        std::optional<std::string_view> address;
        // Assigned only when set, so that an unset address reaches is_own_page as nullopt. The
        // view points into the row's own string, which outlives the call.
        if (c.address) address = *c.address;
        EXPECT_EQ(is_own_page(c.label, address), c.expected)
            << c.label << " at " << c.address.value_or("(no address)");
    }
}

}  // namespace
}  // namespace panel

/*
 * Checks what is derived from the start address: the address the main window loads and the host
 * that permission requests are compared with. main_window_address takes either text or an already
 * parsed start address and gives an external address, the built-in page or an error, while
 * permission_host works on a parsed URL only. No window is needed.
 */
#include "desktop/setup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "url/url.h"

namespace desktop {
namespace {

TEST(MainWindowAddress, ExternalOnlyForLowercaseHttp) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11",
         "https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11"},
        {"https://APP.movri.io/a/../b", "https://app.movri.io/b"},  // loaded as parsed
        {"https://app.movri.io/api/sso/session?ticket=t%2Bx&next=%2Fapp",
         "https://app.movri.io/api/sso/session?ticket=t%2Bx&next=%2Fapp"},
        {"HTTPS://app.movri.io/app", "index.html"},
        {"Https://app.movri.io/app", "index.html"},
        {"htt", "index.html"},
        {"", "index.html"},
        {"mvapp://localhost/index.html", "index.html"},
    };
    for (const auto& [page, expected] : cases) {
        const auto address = main_window_address(page);
        ASSERT_TRUE(address) << page;
        EXPECT_EQ(*address, expected) << page;
    }
}

TEST(MainWindowAddress, StartAddressAsParsedOnceLoadsAsItsText) {
    for (const char* page : {"https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11",
                             "https://APP.movri.io/a/../b", "HTTPS://app.movri.io/app",
                             "mvapp://localhost/index.html"}) {
        const auto start = panel::parse_start_address(page);
        ASSERT_TRUE(start) << page;
        // The right side is dereferenced unchecked, so a row added here must be one that the text
        // form accepts.
        EXPECT_EQ(main_window_address(*start), *main_window_address(page)) << page;
    }
}

TEST(MainWindowAddress, UnparsableHttpPageIsAnError) {
    // A missing host, an unclosed bracket and a blank inside the host all begin with lowercase
    // http, so they are errors and do not fall back to the built-in page.
    for (const char* page : {"https://", "http://[::1", "https://exa mple.com/"}) {
        const auto address = main_window_address(page);
        ASSERT_FALSE(address) << page;
        // Only the beginning is fixed; the rest of the message may vary.
        EXPECT_TRUE(address.error().starts_with("invalid start address")) << address.error();
    }
}

TEST(PermissionHost, HostOfTheStartAddressAsParsed) {
    // The port is dropped, letters are lowered and an international name takes its "xn--" form.
    // The last two rows give no host for different reasons: the first does not parse at all, the
    // second parses but has no host part.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"https://app.movri.io/app/field-inventory", "app.movri.io"},
        {"https://APP.Movri.IO:8443/x", "app.movri.io"},
        {"https://bücher.example/", "xn--bcher-kva.example"},
        {"http-not-an-address", std::nullopt},
        {"httpx:opaque", std::nullopt},
    };
    for (const auto& [start, expected] : cases) {
        const auto parsed = url::parse(start);
        EXPECT_EQ(parsed ? permission_host(*parsed) : std::nullopt, expected) << start;
    }
}

}  // namespace
}  // namespace desktop

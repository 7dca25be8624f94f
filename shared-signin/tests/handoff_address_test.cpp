/*
 * Checks how a start address becomes the address that hands the sign-in over: values are
 * percent-encoded, the start address is reduced to path, query and fragment, and both meet in the
 * session address. Tables give the exact text expected for each input. One test goes beyond text:
 * it resolves the results against the platform origin with the URL parser and requires the origin
 * to stay the same.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "build_settings.h"
#include "shared_signin/handoff_address.h"
#include "url/url.h"

namespace {

struct Case {
    std::string_view input;
    std::string_view expected;
};

TEST(PercentEncode, EncodesEveryByteButTheUnreserved) {
    // Existing escapes are not recognised: a percent sign becomes %25, so encoding a value twice
    // changes it. The row that starts with a zero byte gives its length, since a view made from
    // the bare literal would end at that byte and be empty.
    const Case cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {" ", "%20"},
        {"/", "%2F"},
        {"?&=%+#", "%3F%26%3D%25%2B%23"},
        {"\xC3\xBC", "%C3%BC"},  // ü
        {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},
        {std::string_view("\0\x1f\x7f\xff", 4), "%00%1F%7F%FF"},
        {"a b/c", "a%20b%2Fc"},
        {"!*'()", "%21%2A%27%28%29"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shared_signin::percent_encode(c.input), c.expected) << c.input;
    }
}

TEST(PercentEncode, NeverMoreThanThreeTimesTheInput) {
    std::string every_byte;
    for (int b = 0; b < 256; ++b)
        every_byte += static_cast<char>(b);
    const std::string out = shared_signin::percent_encode(every_byte);
    // The unreserved bytes are 52 letters, 10 digits and 4 marks. The other 190 take three
    // characters each, so the size is 66 + 570 = 636.
    EXPECT_EQ(out.size(), 3 * 256 - 2 * 66);  // 66 unreserved bytes come through as one
}

TEST(AddressPath, KeepsPathQueryAndFragmentWithOneLeadingSlash) {
    // Port and user information go away with the host. Without a "://" the text before the first
    // slash, question mark or hash is still dropped, so "app.movri.io?x" gives "/?x" and
    // "no-separators" gives "/".
    const Case cases[] = {
        {"https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11",
         "/app/field-inventory?standalone=1&sv=1.0.0.11"},
        {"https://app.movri.io", "/"},
        {"https://app.movri.io?x=1", "/?x=1"},
        {"https://app.movri.io#top", "/#top"},
        {"https://app.movri.io:8443/a/b", "/a/b"},
        {"https://user:pw@app.movri.io/a", "/a"},
        {"https://app.movri.io//evil.example/x", "/evil.example/x"},
        {"https://app.movri.io///evil.example", "/evil.example"},
        {"https://app.movri.io/a//b", "/a//b"},
        {"https://app.movri.io/%2e%2E/a%20b?q=%C3%BC", "/%2e%2E/a%20b?q=%C3%BC"},
        {"https://app.movri.io/a?next=https://x/y", "/a?next=https://x/y"},
        {"/already/a/path?x#y", "/already/a/path?x#y"},
        {"//evil.example/x", "/evil.example/x"},
        {"no-separators", "/"},
        {"", "/"},
        {"app.movri.io?x", "/?x"},
        {"a://b://c/d", "/c/d"},
        {"  \t\nhttps://app.movri.io/a \r\n", "/a"},
        {"\xE3\x80\x80https://app.movri.io/a\xC2\xA0", "/a"},  // U+3000, U+00A0
        {"https://app.movri.io/\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",
         "/\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"},
        {"https://app.movri.io/a b", "/a b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shared_signin::address_path(c.input), c.expected) << c.input;
    }
}

// The platform sends the browser on to `next` resolved against its own origin; no start
// address may turn that into another host, however its path begins.
TEST(AddressPath, NeverResolvesToAnotherHost) {
    // URL parsers drop tabs and line breaks and read a backslash in an https address as a slash,
    // so "/\t/foreign.example" would act as "//foreign.example" and name a host. These characters
    // must therefore be gone before the leading slashes are merged. Further in, only the tab goes:
    // "/a/\\b\t/c" keeps its backslash. An encoded %5C or a space is no separator and stays.
    const Case cases[] = {
        {"https://app.movri.io/\\foreign.example/x", "/foreign.example/x"},
        {"https://app.movri.io/\t/foreign.example", "/foreign.example"},
        {"https://app.movri.io/\n/foreign.example", "/foreign.example"},
        {"https://app.movri.io/\r\n/foreign.example/x?y", "/foreign.example/x?y"},
        {"https://app.movri.io/\t\\\t\\/foreign.example", "/foreign.example"},
        {"https://app.movri.io//\\//foreign.example", "/foreign.example"},
        {"https://app.movri.io/a/\\b\t/c", "/a/\\b/c"},
        {"https://app.movri.io/%5C/foreign.example", "/%5C/foreign.example"},
        {"https://app.movri.io/ /foreign.example", "/ /foreign.example"},
        {"https://app.movri.io?\\/x", "/?\\/x"},
        {"https://app.movri.io#//foreign.example", "/#//foreign.example"},
        {"/\\foreign.example/x", "/foreign.example/x"},
        {"/\t/foreign.example", "/foreign.example"},
        {"\\\\foreign.example", "/"},
        {"/\\", "/"},
        {"ht\ttps:/\t/app.movri.io/\\foreign.example", "/foreign.example"},
    };
    const auto origin = url::parse(settings::PLATFORM_ORIGIN);
    ASSERT_TRUE(origin);
    for (const auto& c : cases) {
        const std::string next = shared_signin::address_path(c.input);
        EXPECT_EQ(next, c.expected) << c.input;
        // Resolves the path against the parsed origin, as a browser would. Comparing origins
        // covers scheme, host and port together.
        const auto resolved = url::parse(next, &*origin);
        ASSERT_TRUE(resolved) << next;
        EXPECT_EQ(resolved->origin(), origin->origin()) << c.input << " -> " << resolved->href();
    }
}

TEST(HandoffAddress, IsThePlatformSessionPageWithTicketAndNext) {
    const std::string next = shared_signin::address_path(
        "https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11");
    // The "+" in the ticket has to become %2B, because form-style decoding of a query would turn a
    // bare one into a space.
    EXPECT_EQ(shared_signin::handoff_address(settings::PLATFORM_ORIGIN, "t/k+1", next),
              "https://app.movri.io/api/sso/session?ticket=t%2Fk%2B1"
              "&next=%2Fapp%2Ffield-inventory%3Fstandalone%3D1%26sv%3D1.0.0.11");
    // An empty ticket keeps its parameter name, and the port of the given origin is carried over.
    EXPECT_EQ(shared_signin::handoff_address("https://127.0.0.1:8443", "", "/"),
              "https://127.0.0.1:8443/api/sso/session?ticket=&next=%2F");
}

}  // namespace

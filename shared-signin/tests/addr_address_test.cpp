/*
 * Checks the text and address helpers against tables of exact input and output: percent encoding,
 * cutting a start address down to its path, the session address that carries such a path, and
 * trimming of Unicode white space. Each table test walks its rows with a non-fatal check and
 * prints the input on a mismatch, so one bad row does not hide the rest. No state passes from one
 * test to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/text.h"
#include "url/address.h"

namespace {

// Both members are views, so the rows rely on string literals, which live as long as the program.
// A view of a temporary string would dangle before the loop reads it.
struct Case {
    std::string_view input;
    std::string_view expected;
};

TEST(PercentEncode, EncodesEveryByteButTheUnreserved) {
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
        EXPECT_EQ(signin::percent_encode(c.input), c.expected) << c.input;
    }
}

TEST(PercentEncode, NeverMoreThanThreeTimesTheInput) {
    // Holds each byte value once. The counter is an int because an unsigned char would wrap from
    // 255 to 0 and the loop would never end.
    std::string every_byte;
    for (int b = 0; b < 256; ++b)
        every_byte += static_cast<char>(b);
    const std::string out = signin::percent_encode(every_byte);
    EXPECT_EQ(out.size(), 3 * 256 - 2 * 66);  // 66 unreserved bytes come through as one
}

TEST(AddressPath, KeepsPathQueryAndFragmentWithOneLeadingSlash) {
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
        EXPECT_EQ(signin::address_path(c.input), c.expected) << c.input;
    }
}

TEST(HandoffAddress, IsThePlatformSessionPageWithTicketAndNext) {
    // The path is encoded once more as a query value. Its own "&" turns into %26, so "sv" stays
    // part of `next` and does not become a parameter of the session page.
    const std::string next =
        signin::address_path("https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11");
    EXPECT_EQ(signin::handoff_address("t/k+1", next),
              "https://app.movri.io/api/sso/session?ticket=t%2Fk%2B1"
              "&next=%2Fapp%2Ffield-inventory%3Fstandalone%3D1%26sv%3D1.0.0.11");
    EXPECT_EQ(signin::handoff_address("https://127.0.0.1:8443", "", "/"),
              "https://127.0.0.1:8443/api/sso/session?ticket=&next=%2F");
}

TEST(TrimUnicodeSpace, TrimsWhiteSpaceCodePointsAtBothEnds) {
    const Case cases[] = {
        {"", ""},
        {"abc", "abc"},
        {" \t\n\v\f\r abc \t\n\v\f\r ", "abc"},
        {"\xC2\x85\xC2\xA0x\xC2\xA0\xC2\x85", "x"},  // U+0085, U+00A0
        {"\xE1\x9A\x80\xE2\x80\x80x\xE2\x80\x8A\xE3\x80\x80",
         "x"},  // U+1680, U+2000, U+200A, U+3000
        {"\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAFx\xE2\x81\x9F",
         "x"},  // U+2028, U+2029, U+202F, U+205F
        {"  a b  ", "a b"},
        {"   ", ""},
        {"\xE3\x80\x80", ""},
        // Not White_Space: U+200B zero width space, U+FEFF, U+180E.
        {"\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF"},
        {"\xE1\xA0\x8E"
         "x",
         "\xE1\xA0\x8E"
         "x"},
        // Malformed bytes are never white space: an overlong space, a lone continuation byte,
        // a cut-off sequence.
        {"\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},
        {" \x80 ", "\x80"},
        {"x \xE3\x80", "x \xE3\x80"},
        {"\xA0 x", "\xA0 x"},
        // A space behind a multi-byte letter.
        {"\xD8\xB3 ", "\xD8\xB3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::trim_unicode_space(c.input), c.expected) << c.input;
    }
}

}  // namespace

// What the conformance data does not reach: the internal values behind the getters, the encode
// sets on their own, bytes that are not UTF-8, numbers too large for their fields, and the inputs
// kept in tests/url/regressions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "url/percent.h"
#include "url/url.h"

namespace {

struct InternalCase {
    const char* input;
    const char* scheme;
    bool has_host;
    std::optional<std::uint16_t> port;
    bool opaque_path;
    std::optional<std::string_view> query, fragment;
};

const InternalCase INTERNAL[] = {
    {"http://h/", "http", true, std::nullopt, false, std::nullopt, std::nullopt},
    {"http://h/?#", "http", true, std::nullopt, false, "", ""},
    {"HTTP://h:8080/?a#b", "http", true, 8080, false, "a", "b"},
    {"http://h:80/", "http", true, std::nullopt, false, std::nullopt, std::nullopt},
    {"sc://h:80/", "sc", true, 80, false, std::nullopt, std::nullopt},
    {"sc:///x", "sc", true, std::nullopt, false, std::nullopt, std::nullopt},
    {"sc:/x", "sc", false, std::nullopt, false, std::nullopt, std::nullopt},
    {"sc:x?", "sc", false, std::nullopt, true, "", std::nullopt},
    {"file:///x", "file", true, std::nullopt, false, std::nullopt, std::nullopt},
};

TEST(UrlComponents, InternalValuesDistinguishNullFromEmpty) {
    for (const auto& c : INTERNAL) {
        const auto parsed = url::parse(c.input);
        ASSERT_TRUE(parsed) << c.input;
        EXPECT_EQ(parsed->scheme(), c.scheme) << c.input;
        EXPECT_EQ(parsed->has_host(), c.has_host) << c.input;
        EXPECT_EQ(parsed->port_number(), c.port) << c.input;
        EXPECT_EQ(parsed->has_opaque_path(), c.opaque_path) << c.input;
        EXPECT_EQ(parsed->query(), c.query) << c.input;
        EXPECT_EQ(parsed->fragment(), c.fragment) << c.input;
    }
}

TEST(UrlComponents, SpecialSchemesAndDefaultPorts) {
    const std::pair<const char*, std::optional<std::uint16_t>> special[] = {
        {"http", 80}, {"https", 443}, {"ws", 80},
        {"wss", 443}, {"ftp", 21},    {"file", std::nullopt}};
    for (const auto& [scheme, port] : special) {
        EXPECT_TRUE(url::is_special_scheme(scheme)) << scheme;
        EXPECT_EQ(url::default_port(scheme), port) << scheme;
    }
    for (const char* scheme : {"", "HTTP", "htt", "httpss", "blob", "data", "sc"}) {
        EXPECT_FALSE(url::is_special_scheme(scheme)) << scheme;
        EXPECT_EQ(url::default_port(scheme), std::nullopt) << scheme;
    }
}

TEST(PercentEncode, EachSetEncodesItsOwnCodePoints) {
    const std::string probe = "\x01 \"#'<>?^`{}/:;=@[\\]|$%&+,!()~\xC3\xA9z";
    const std::pair<url::EncodeSet, const char*> cases[] = {
        {url::EncodeSet::C0Control, "%01 \"#'<>?^`{}/:;=@[\\]|$%&+,!()~%C3%A9z"},
        {url::EncodeSet::Fragment, "%01%20%22#'%3C%3E?^%60{}/:;=@[\\]|$%&+,!()~%C3%A9z"},
        {url::EncodeSet::Query, "%01%20%22%23'%3C%3E?^`{}/:;=@[\\]|$%&+,!()~%C3%A9z"},
        {url::EncodeSet::SpecialQuery, "%01%20%22%23%27%3C%3E?^`{}/:;=@[\\]|$%&+,!()~%C3%A9z"},
        {url::EncodeSet::Path, "%01%20%22%23'%3C%3E%3F%5E%60%7B%7D/:;=@[\\]|$%&+,!()~%C3%A9z"},
        {url::EncodeSet::Userinfo,
         "%01%20%22%23'%3C%3E%3F%5E%60%7B%7D%2F%3A%3B%3D%40%5B%5C%5D%7C$%&+,!()~%C3%A9z"},
        {url::EncodeSet::Component,
         "%01%20%22%23'%3C%3E%3F%5E%60%7B%7D%2F%3A%3B%3D%40%5B%5C%5D%7C%24%25%26%2B%2C!()~%C3%"
         "A9z"},
        {url::EncodeSet::FormUrlencoded,
         "%01%20%22%23%27%3C%3E%3F%5E%60%7B%7D%2F%3A%3B%3D%40%5B%5C%5D%7C%24%25%26%2B%2C%21%28%"
         "29%7E%C3%A9z"},
    };
    for (const auto& [set, expected] : cases)
        EXPECT_EQ(url::percent_encode(probe, set), expected) << static_cast<int>(set);
    EXPECT_EQ(url::percent_encode("a b+c", url::EncodeSet::FormUrlencoded, true), "a+b%2Bc");
    EXPECT_EQ(url::percent_encode("a b", url::EncodeSet::C0Control, true), "a+b");
}

TEST(PercentDecode, DecodesOnlyCompleteEscapes) {
    EXPECT_EQ(url::percent_decode("%41%6a%2F"), "Aj/");
    EXPECT_EQ(url::percent_decode("%%4%g1%4"), "%%4%g1%4");
    EXPECT_EQ(url::percent_decode("%C3%A9"), "\xC3\xA9");
}

struct ParseCase {
    const char* input;
    const char* href;  // nullptr: failure
};

const ParseCase PARSE_CASES[] = {
    // Bytes that are not UTF-8 are encoded one by one, and fail in a domain.
    {"http://h/\xFF?\xFE#\xC3", "http://h/%FF?%FE#%C3"},
    {"sc://\xFF/", "sc://%FF/"},
    {"sc:\x80", "sc:%80"},
    {"http://\xFF/", nullptr},
    {"http://a\xC3/", nullptr},
    // Numbers far beyond their field must fail, not wrap around.
    {"http://4294967295/", "http://255.255.255.255/"},
    {"http://4294967296/", nullptr},
    {"http://0x100000000/", nullptr},
    {"http://99999999999999999999999999/", nullptr},
    {"http://1.99999999999999999999999/", nullptr},
    {"http://0000000000000000000000000000000000000001.0x0000000000000000000000001/",
     "http://1.0.0.1/"},
    {"http://h:00000000000000000000000000000080/", "http://h/"},
    {"http://h:99999999999999999999999/", nullptr},
    {"http://h:65536/", nullptr},
    // Tabs and newlines vanish everywhere, also inside a scheme and a host.
    {"ht\ttp://ex\nample.com:8\r0/", "http://example.com/"},
    // Hosts through IDNA, with the ASCII fast path next to it.
    {"http://EXAMPLE.com/", "http://example.com/"},
    {"http://xn--BCHER-kva.de/", "http://xn--bcher-kva.de/"},
    {"http://B\xC3\x9C"
     "CHER.de/",
     "http://xn--bcher-kva.de/"},
    {"http://xn--a/", nullptr},
    {"http://a\xE3\x80\x82"
     "b/",
     "http://a.b/"},
};

TEST(UrlParse, EdgesOutsideTheConformanceData) {
    for (const auto& c : PARSE_CASES) {
        const auto parsed = url::parse(c.input);
        if (c.href == nullptr) {
            EXPECT_FALSE(parsed) << c.input << " parsed to " << parsed->href();
        } else {
            ASSERT_TRUE(parsed) << c.input;
            EXPECT_EQ(parsed->href(), c.href) << c.input;
        }
    }
}

// Inputs kept in tests/url/regressions (the fuzzer's findings and hand-picked hard cases): each
// must parse (or fail) without fault, with and without a base, and an href must parse back to
// itself.
TEST(UrlRegressions, KeptInputsParseBackToThemselves) {
    const auto base = url::parse("https://user:pass@example.com:8080/a/b?c#d");
    ASSERT_TRUE(base);
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(MV_URL_REGRESSIONS_DIR)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string input{std::istreambuf_iterator<char>(file), {}};
        for (const url::Url* b : {static_cast<const url::Url*>(nullptr), &*base}) {
            const auto parsed = url::parse(input, b);
            if (!parsed) continue;
            const auto again = url::parse(parsed->href());
            ASSERT_TRUE(again) << entry.path() << ": " << parsed->href();
            EXPECT_EQ(again->href(), parsed->href()) << entry.path();
        }
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

}  // namespace

// The URL setters with their state overrides: each case starts from an href, applies one setter
// and compares the whole href afterwards (an unchanged href means the setter did nothing).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "url/url.h"

namespace {

using Setter = void (url::Url::*)(std::string_view);

struct SetterCase {
    const char* start;
    const char* setter;
    const char* value;
    const char* expected;
};

Setter setter_named(std::string_view name) {
    if (name == "protocol") return &url::Url::set_protocol;
    if (name == "username") return &url::Url::set_username;
    if (name == "password") return &url::Url::set_password;
    if (name == "host") return &url::Url::set_host;
    if (name == "hostname") return &url::Url::set_hostname;
    if (name == "port") return &url::Url::set_port;
    if (name == "pathname") return &url::Url::set_pathname;
    if (name == "search") return &url::Url::set_search;
    return &url::Url::set_hash;
}

constexpr SetterCase CASES[] = {
    // protocol: special stays special, non-special stays non-special; file has rules of its own.
    {"http://example.com/", "protocol", "https", "https://example.com/"},
    {"http://example.com/", "protocol", "HTTPS", "https://example.com/"},
    {"http://example.com:443/", "protocol", "https", "https://example.com/"},
    {"https://example.com:80/", "protocol", "http", "http://example.com/"},
    {"http://example.com/", "protocol", "https:foo", "https://example.com/"},
    {"http://example.com/", "protocol", "ht\ttps", "https://example.com/"},
    {"http://example.com/", "protocol", "ht tps", "http://example.com/"},
    {"http://example.com/", "protocol", "", "http://example.com/"},
    {"http://example.com/", "protocol", "1http", "http://example.com/"},
    {"http://example.com/", "protocol", "foo", "http://example.com/"},
    {"foo://example.com/", "protocol", "http", "foo://example.com/"},
    {"sc://example.com/", "protocol", "foo+bar", "foo+bar://example.com/"},
    {"sc:opaque", "protocol", "other", "other:opaque"},
    {"http://user@example.com/", "protocol", "file", "http://user@example.com/"},
    {"http://example.com:8080/", "protocol", "file", "http://example.com:8080/"},
    {"http://example.com/", "protocol", "file", "file://example.com/"},
    {"file:///x", "protocol", "http", "file:///x"},
    {"file://host/x", "protocol", "https", "https://host/x"},
    {"ws://example.com:443/", "protocol", "wss", "wss://example.com/"},

    // username and password: only where there is a non-empty host and no file scheme.
    {"http://example.com/", "username", "user", "http://user@example.com/"},
    {"http://user:pass@example.com/", "username", "", "http://:pass@example.com/"},
    {"http://user@example.com/", "username", "", "http://example.com/"},
    {"http://example.com/", "username", "a b@c:d", "http://a%20b%40c%3Ad@example.com/"},
    {"http://example.com/", "username", "\xC3\xA9;=", "http://%C3%A9%3B%3D@example.com/"},
    {"http://example.com/", "username", "a\tb", "http://a%09b@example.com/"},
    {"file://host/", "username", "user", "file://host/"},
    {"sc:///x", "username", "user", "sc:///x"},
    {"sc:opaque", "username", "user", "sc:opaque"},
    {"http://example.com/", "password", "secret", "http://:secret@example.com/"},
    {"http://u:p@example.com/", "password", "", "http://u@example.com/"},
    {"http://u@example.com/", "password", "p:@/", "http://u:p%3A%40%2F@example.com/"},
    {"file://host/", "password", "secret", "file://host/"},

    // host: a port after ":" is taken too; the host stays set when that port is bad.
    {"http://example.com/p", "host", "example.net:8080", "http://example.net:8080/p"},
    {"http://example.com:8080/p", "host", "example.net", "http://example.net:8080/p"},
    {"http://example.com/p", "host", "example.net:", "http://example.net/p"},
    {"http://example.com/p", "host", "example.net:99999", "http://example.net/p"},
    {"http://example.com/p", "host", "example.net:80", "http://example.net/p"},
    {"http://example.com/p", "host", "example.net:81x", "http://example.net:81/p"},
    {"http://example.com/p", "host", ":8080", "http://example.com/p"},
    {"http://example.com/p", "host", "EXAMPLE.NET/other?q#f", "http://example.net/p"},
    {"http://example.com/p", "host", "example.net\\other", "http://example.net/p"},
    {"http://example.com/p", "host", "ex\tample.net", "http://example.net/p"},
    {"http://example.com/p", "host", "", "http://example.com/p"},
    {"http://example.com/p", "host", "a b", "http://example.com/p"},
    {"http://example.com/p", "host", "0x7f.1", "http://127.0.0.1/p"},
    {"http://example.com/p", "host", "[::1]:8080", "http://[::1]:8080/p"},
    {"http://example.com/p", "host", "[::1", "http://example.com/p"},
    {"http://example.com/p", "host",
     "b\xC3\xBC"
     "cher.de",
     "http://xn--bcher-kva.de/p"},
    {"sc://x/p", "host", "", "sc:///p"},
    {"sc://x/p", "host", "a%2Fb", "sc://a%2Fb/p"},
    {"sc://x:80/p", "host", "", "sc://x:80/p"},
    {"sc://u@x/p", "host", "", "sc://u@x/p"},
    {"sc://x/p", "host", "y\\z", "sc://x/p"},
    {"sc:/p", "host", "x", "sc://x/p"},
    {"sc:/.//p", "host", "x", "sc://x//p"},
    {"sc:opaque", "host", "x", "sc:opaque"},
    {"file://host/p", "host", "localhost", "file:///p"},
    {"file://host/p", "host", "", "file:///p"},
    {"file://host/p", "host", "other/x", "file://other/p"},
    {"file://host/p", "host", "other:80", "file://host/p"},

    // hostname: like host, but a ":" makes it do nothing.
    {"http://example.com:8080/", "hostname", "example.net:9090", "http://example.com:8080/"},
    {"http://example.com:8080/", "hostname", "example.net", "http://example.net:8080/"},
    {"http://example.com/", "hostname", "[::1]", "http://[::1]/"},
    {"http://example.com/", "hostname", "[::1]:80", "http://example.com/"},
    {"file://host/p", "hostname", "LOCALHOST", "file:///p"},

    // port
    {"http://example.com/", "port", "8080", "http://example.com:8080/"},
    {"http://example.com:8080/", "port", "", "http://example.com/"},
    {"http://example.com:8080/", "port", "80", "http://example.com/"},
    {"http://example.com/", "port", "8080abc", "http://example.com:8080/"},
    {"http://example.com/", "port", "0008080", "http://example.com:8080/"},
    {"http://example.com/", "port", "8\t080", "http://example.com:8080/"},
    {"http://example.com:1/", "port", "abc", "http://example.com:1/"},
    {"http://example.com:1/", "port", " ", "http://example.com:1/"},
    {"http://example.com:1/", "port", "65536", "http://example.com:1/"},
    {"http://example.com/", "port", "65535", "http://example.com:65535/"},
    {"sc://x/", "port", "80", "sc://x:80/"},
    {"file://host/", "port", "8080", "file://host/"},
    {"sc:///x", "port", "8080", "sc:///x"},

    // pathname: the path start state with an override; "?" and "#" are path code points here.
    {"http://example.com/a/b", "pathname", "c/d", "http://example.com/c/d"},
    {"http://example.com/a/b", "pathname", "/../x/./y/..", "http://example.com/x/"},
    {"http://example.com/a", "pathname", "a?b#c", "http://example.com/a%3Fb%23c"},
    {"http://example.com/a", "pathname", "", "http://example.com/"},
    {"http://example.com/a", "pathname", "\\a\\b", "http://example.com/a/b"},
    {"http://example.com/a", "pathname", "%2e%2E/x", "http://example.com/x"},
    {"http://example.com/a", "pathname", "a b^", "http://example.com/a%20b%5E"},
    {"http://example.com/a?q#f", "pathname", "b", "http://example.com/b?q#f"},
    {"sc://x/a", "pathname", "", "sc://x"},
    {"sc://x/a", "pathname", "\\a", "sc://x/\\a"},
    {"sc://x/a", "pathname", "//b", "sc://x//b"},
    {"sc:/a", "pathname", "", "sc:/"},
    {"sc:/a", "pathname", "b", "sc:/b"},
    {"sc:/a", "pathname", "//b", "sc:/.//b"},
    {"sc:opaque", "pathname", "x", "sc:opaque"},
    {"file:///x", "pathname", "C|/y", "file:///C:/y"},
    {"file:///C:/x", "pathname", "/C:/..", "file:///C:/"},

    // search
    {"http://e.com/p?x#f", "search", "a=b", "http://e.com/p?a=b#f"},
    {"http://e.com/p?x#f", "search", "?a", "http://e.com/p?a#f"},
    {"http://e.com/p?x#f", "search", "??a", "http://e.com/p??a#f"},
    {"http://e.com/p?x#f", "search", "", "http://e.com/p#f"},
    {"http://e.com/p", "search", "?", "http://e.com/p?"},
    {"http://e.com/p", "search", "a#b c'", "http://e.com/p?a%23b%20c%27"},
    {"sc://x/p", "search", "a#b c'", "sc://x/p?a%23b%20c'"},
    {"http://e.com/p", "search", "a\nb", "http://e.com/p?ab"},
    {"sc:opaque", "search", "q", "sc:opaque?q"},

    // hash
    {"http://e.com/p?q#f", "hash", "x", "http://e.com/p?q#x"},
    {"http://e.com/p?q#f", "hash", "#x", "http://e.com/p?q#x"},
    {"http://e.com/p?q#f", "hash", "##", "http://e.com/p?q##"},
    {"http://e.com/p?q#f", "hash", "", "http://e.com/p?q"},
    {"http://e.com/p", "hash", "a b`<", "http://e.com/p#a%20b%60%3C"},
    {"sc:opaque", "hash", "x", "sc:opaque#x"},
};

TEST(UrlSetters, ApplyTheStateOverrides) {
    for (const auto& c : CASES) {
        auto parsed = url::parse(c.start);
        ASSERT_TRUE(parsed) << c.start;
        (*parsed.*setter_named(c.setter))(c.value);
        EXPECT_EQ(parsed->href(), c.expected)
            << c.start << " ." << c.setter << " = \"" << c.value << "\"";
        // The getters must agree with a fresh parse of the new href.
        const auto fresh = url::parse(parsed->href());
        ASSERT_TRUE(fresh) << parsed->href();
        EXPECT_EQ(parsed->pathname(), fresh->pathname()) << parsed->href();
        EXPECT_EQ(parsed->host(), fresh->host()) << parsed->href();
        EXPECT_EQ(parsed->username(), fresh->username()) << parsed->href();
        EXPECT_EQ(parsed->password(), fresh->password()) << parsed->href();
        EXPECT_EQ(parsed->search(), fresh->search()) << parsed->href();
        EXPECT_EQ(parsed->hash(), fresh->hash()) << parsed->href();
        EXPECT_EQ(parsed->port_number(), fresh->port_number()) << parsed->href();
        EXPECT_EQ(parsed->is_special(), fresh->is_special()) << parsed->href();
    }
}

TEST(UrlSetters, HrefReplacesTheWholeUrlOnlyWhenItParses) {
    auto parsed = url::parse("https://example.com/a");
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->set_href("no scheme"));
    EXPECT_EQ(parsed->href(), "https://example.com/a");
    EXPECT_TRUE(parsed->set_href("  SC://Host/x  "));
    EXPECT_EQ(parsed->href(), "sc://Host/x");
    EXPECT_FALSE(parsed->is_special());
}

}  // namespace

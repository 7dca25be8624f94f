// Unit tests of the URL pattern matcher for what the web-platform-tests data leaves open: the
// std::regex translation, the fast paths against the regular expressions they stand for, the
// canonicalizers' use of the URL setters, the admission's own patterns, and size limits.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "url/url.h"
#include "url/url_pattern.h"
#include "url/url_pattern_canon.h"
#include "url/url_pattern_component.h"
#include "url/url_pattern_parser.h"
#include "url/url_pattern_regexp.h"
#include "url/url_pattern_text.h"

namespace url::pattern {
namespace {

// Stands in for a canonicalizer and returns its input unchanged, so the parts and components built
// in these tests hold the pattern's text as written and a failure points at the parser or matcher.
base::Result<std::string> keep(std::string_view v) {
    return std::string(v);
}

// Parses a pattern that is expected to be valid. A refusal is recorded as a test failure and gives
// an empty list, so the caller can go on; an ASSERT cannot be used here because it returns without
// a value.
std::vector<Part> parts_of(std::string_view input, const Options& options = PATHNAME_OPTIONS) {
    auto parts = parse_pattern_string(decode_utf8(input), options, keep);
    EXPECT_TRUE(parts) << input << ": " << parts.error();
    return parts ? *parts : std::vector<Part>{};
}

// ---- tokenizer ------------------------------------------------------------------------------

TEST(UrlPatternTokenizer, StrictFailsWhereLenientMarksInvalidChars) {
    // Each input is a tokenizing error: strict tokenizing fails, lenient tokenizing gives an
    // invalid-char token at the offset where the error starts.
    const struct {
        std::u32string input;
        // Counted in code points from the start of the input. For an unclosed group it is the
        // opening parenthesis and not the place where the input ran out: in "x(a(?:b)" the outer
        // group opens at 1, and that is the offset expected.
        std::size_t invalid_at;
    } cases[] = {
        {U"a\\", 1},       // backslash at the end
        {U"/:", 1},        // colon without a name
        {U"/:🚲", 1},       // a name cannot start with an emoji
        {U"(?x)", 0},      // a group cannot start with "?"
        {U"(a(b))", 0},    // inner groups must be "(?"
        {U"()", 0},        // empty group
        {U"(é)", 0},       // non-ASCII inside a group
        {U"(a\\é)", 0},    // non-ASCII escaped inside a group
        {U"(a", 0},        // unclosed
        {U"x(a(?:b)", 1},  // unclosed with a nested group
    };
    for (const auto& c : cases) {
        const std::string shown = encode_utf8(c.input);
        EXPECT_FALSE(tokenize(c.input, TokenizePolicy::Strict)) << shown;
        auto lenient = tokenize(c.input, TokenizePolicy::Lenient);
        ASSERT_TRUE(lenient) << shown;
        bool found = false;
        // Lenient tokenizing goes on after the error and may mark further characters, so the loop
        // asks for one invalid-char token at the expected offset and accepts whatever else is in
        // the list.
        for (const Token& t : *lenient) {
            if (t.type == TokenType::InvalidChar && t.index == c.invalid_at) found = true;
        }
        EXPECT_TRUE(found) << shown;
        // Even after an error the lenient list has to finish with the End token.
        EXPECT_EQ(lenient->back().type, TokenType::End) << shown;
    }
}

// Offsets count code points while values are UTF-8. Here "é" is 0, ":名" covers 1 and 2, the group
// "(a\)b)" covers 3 to 8, "*" is 9, "\{" covers 10 and 11, and End stands at 12. The values leave
// out the colon, the outer parentheses and the backslash of an escaped character, but keep a
// backslash inside a group.
TEST(UrlPatternTokenizer, TokensCarryCodePointOffsetsAndValues) {
    auto tokens = tokenize(U"é:名(a\\)b)*\\{", TokenizePolicy::Strict);
    ASSERT_TRUE(tokens);
    const std::vector<std::tuple<TokenType, std::size_t, std::string>> expected = {
        {TokenType::Char, 0, "é"},         {TokenType::Name, 1, "名"},
        {TokenType::Regexp, 3, "a\\)b"},   {TokenType::Asterisk, 9, "*"},
        {TokenType::EscapedChar, 10, "{"}, {TokenType::End, 12, ""},
    };
    // A fatal check, because the loop below indexes the tokens by the expected count.
    ASSERT_EQ(tokens->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*tokens)[i].type, std::get<0>(expected[i])) << i;
        EXPECT_EQ((*tokens)[i].index, std::get<1>(expected[i])) << i;
        EXPECT_EQ((*tokens)[i].value, std::get<2>(expected[i])) << i;
    }
}

// ---- pattern strings ------------------------------------------------------------------------

TEST(UrlPatternParser, NormalizedPatternStringsParseBackToTheSameParts) {
    const struct {
        const char* input;
        const char* normalized;
    } cases[] = {
        {"/foo/:bar", "/foo/:bar"},
        {"/foo/(.*)", "/foo/*"},
        {"/:a(\\d+)/:b?", "/:a(\\d+)/:b?"},
        {"{/:a}:b", "/:a:b"},
        {":a\\b", "{:a}b"},
        {":a{x}?", "{:a}{x}?"},  // "x" would otherwise read as part of the name
        {"*/{*}", "*/{*}"},
        {"*\\/*", "*/{*}"},
        {"{:a}{(.*)}", "{:a}(.*)"},
        {"/([^\\/]+?)", "/([^\\/]+?)"},
        {"{pre:a(x+)suf}*", "{pre:a(x+)suf}*"},
        {"\\:\\(\\{", "\\:\\(\\{"},
        {"/a/:b+/c*", "/a/:b+/c*"},
    };
    for (const auto& c : cases) {
        const std::vector<Part> parts = parts_of(c.input);
        const std::string normalized = generate_pattern_string(parts, PATHNAME_OPTIONS);
        EXPECT_EQ(normalized, c.normalized) << c.input;
        // Parsing the generated text again shows that normalizing lost nothing: type, modifier,
        // value, prefix and suffix must be the same part by part. Names are not compared. The size
        // check comes first because both lists are indexed together.
        const std::vector<Part> again = parts_of(normalized);
        ASSERT_EQ(again.size(), parts.size()) << c.input;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(again[i].type, parts[i].type) << c.input << " part " << i;
            EXPECT_EQ(again[i].modifier, parts[i].modifier) << c.input << " part " << i;
            EXPECT_EQ(again[i].value, parts[i].value) << c.input << " part " << i;
            EXPECT_EQ(again[i].prefix, parts[i].prefix) << c.input << " part " << i;
            EXPECT_EQ(again[i].suffix, parts[i].suffix) << c.input << " part " << i;
        }
    }
}

// In order: a name used twice, a group left open, a stray closing brace, a group inside a group, a
// modifier after plain text, a modifier with nothing before it, two modifiers on one group, and a
// colon without a name.
TEST(UrlPatternParser, RefusesMalformedPatterns) {
    for (const char* input : {"/:a/:a", "{a", "a}", "{a{b}}", "/a?", "+", "(a)??", "/:"}) {
        EXPECT_FALSE(parse_pattern_string(decode_utf8(input), PATHNAME_OPTIONS, keep)) << input;
    }
}

// ---- regular expressions --------------------------------------------------------------------

std::optional<bool> translated_match(std::string_view source, std::string_view subject,
                                     bool icase = false) {
    // Returns nullopt when the translation is refused, which the callers can tell apart from
    // false, a translated expression that does not match.
    auto t = translate_regexp(source, icase);
    if (!t) return std::nullopt;
    auto flags = std::regex::ECMAScript;
    if (icase) flags |= std::regex::icase;
    std::regex re;
    // The locale has to be set before assign(): calling imbue() on a compiled std::regex leaves it
    // matching nothing. The classic locale keeps character classes and case folding independent of
    // the environment.
    re.imbue(std::locale::classic());
    re.assign(t->source, flags);
    // The whole subject must match, so "a{2,3}" gives false on "aaaa" although its first three
    // characters would fit.
    return std::regex_match(subject.begin(), subject.end(), re);
}

// Several of these are accepted by ECMAScript without the v flag, such as "\m" or a lone "]".
// Others fail for their content: "a{2,1}" and "[z-a]" have reversed bounds, "\1" has no group to
// refer to, "\k<b>" names a group that does not exist, and "[a&&b--c]" mixes two set operators at
// one level.
TEST(UrlPatternRegexp, RefusesWhatTheVFlagRefuses) {
    for (const char* source : {"\\m",
                               "\\H",
                               "\\-",
                               "a{2,1}",
                               "{",
                               "}",
                               "]",
                               "a**",
                               "^*",
                               "(?=a)*",
                               "(?R)",
                               "[a-]",
                               "[(]",
                               "[a/b]",
                               "[a&&b--c]",
                               "[a-z&&b]",
                               "[&&a]",
                               "[a!!]",
                               "[z-a]",
                               "\\1",
                               "(?<a>x)(?<a>y)",
                               "\\k<b>(?<a>x)",
                               "\\c1",
                               "\\x4",
                               "\\u{110000}",
                               "\\u12",
                               "\\01",
                               "(a",
                               "a)",
                               "[a",
                               "(?<1a>x)"}) {
        auto t = translate_regexp(source, false);
        ASSERT_FALSE(t) << source << " became " << t->source;
        // The kind matters as well as the refusal: Invalid means that the source is wrong, while
        // the next test expects Unsupported for sources that are well formed.
        EXPECT_EQ(t.error().kind, RegexpErrorKind::Invalid) << source << ": " << t.error().message;
    }
}

TEST(UrlPatternRegexp, RefusesAsUnsupportedWhatStdRegexCannotDo) {
    // Two hundred non-capturing groups around a single "a" are valid syntax, so only the depth of
    // nesting can be the reason for refusing them. The 5000 letters in the list below do the same
    // for length, and "a{20000}" for a repeat count.
    std::string deep;
    for (int i = 0; i < 200; ++i)
        deep += "(?:";
    deep += "a";
    for (int i = 0; i < 200; ++i)
        deep += ")";
    for (const std::string& source :
         {std::string("(?<=a)b"), std::string("(?<!a)b"), std::string("\\p{L}"),
          std::string("[\\P{L}]"), std::string("[\\q{ab}]"), std::string("a{20000}"),
          std::string("(?i:a)"), deep, std::string(5000, 'a')}) {
        auto t = translate_regexp(source, false);
        ASSERT_FALSE(t) << source.substr(0, 40);
        EXPECT_EQ(t.error().kind, RegexpErrorKind::Unsupported) << source.substr(0, 40);
    }
}

TEST(UrlPatternRegexp, TranslationsMatchAsECMAScriptDoes) {
    // Some rows rest on less familiar rules. A backreference to a group that has not closed yet
    // matches the empty string, so "\1(a)" and "(a\1)" both match "a". "[]" matches no character
    // and "[^]" matches any, even a newline, which "." refuses. "\cJ" is the newline, J being the
    // tenth letter. "é+" on "éé" covers four UTF-8 bytes, so the repeat has to apply to the
    // two-byte character and not to its last byte.
    const struct {
        const char* source;
        const char* subject;
        bool icase;
        bool match;
    } cases[] = {
        {"[\\w--\\d]", "a", false, true},
        {"[\\w--\\d]", "1", false, false},
        {"[\\d&&[0-1]]", "1", false, true},
        {"[\\d&&[0-1]]", "2", false, false},
        {"[[a-z]--[aeiou]]+", "xyz", false, true},
        {"[[a-z]--[aeiou]]+", "xay", false, false},
        {"[^]", "\n", false, true},
        {".", "\n", false, false},
        {".", "\r", false, false},
        {"[^\\/]+?", "a/b", false, false},
        {"\\u{61}\\u0062\\x63", "abc", false, true},
        {"\\cJ", "\n", false, true},
        {"(?<x>a)\\k<x>", "aa", false, true},
        {"(a)\\1", "ab", false, false},
        {"\\1(a)", "a", false, true},
        {"(a\\1)", "a", false, true},
        {"[\\-\\&]+", "-&", false, true},
        {"\\s\\S", " x", false, true},
        {"\\W", "-", false, true},
        {"\\W", "_", false, false},
        {"[^a]", "A", true, false},
        {"[a-c]", "B", true, true},
        {"[\\w--a]", "A", true, false},
        {"[\\w--a]", "B", true, true},
        {"(?=a)a", "a", false, true},
        {"(?!a)[a-z]", "a", false, false},
        {"a{2,3}", "aaaa", false, false},
        {"a{2,}", "aaaa", false, true},
        {"x|yz", "yz", false, true},
        {"[]", "a", false, false},
        {"\\/\\.\\*", "/.*", false, true},
        {"café", "café", false, true},
        {"é+", "éé", false, true},
        {"\\bfoo\\b", "foo", false, true},
    };
    for (const auto& c : cases) {
        // Comparing with an optional makes a refused translation fail the row too, also where
        // false is expected.
        EXPECT_EQ(translated_match(c.source, c.subject, c.icase), std::optional(c.match))
            << c.source << " on \"" << c.subject << "\"";
    }
}

// Groups are numbered by their opening parenthesis: "(a...)" is 1, the named "x" is 2, "(?:c)"
// gets no number and "(d)" is 3. The unnamed ones are therefore 1 and 3, and "\2" refers to "x".
TEST(UrlPatternRegexp, NumbersUnnamedGroupsAroundNamedOnes) {
    auto t = translate_regexp("^(a(?<x>b))(?:c)(d)\\2$", false);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->plain_groups, (std::vector<std::size_t>{1, 3}));
    EXPECT_TRUE(t->has_backreference);
    EXPECT_FALSE(translate_regexp("^(a)(?:b)$", false)->has_backreference);
}

// ---- fast paths -----------------------------------------------------------------------------

// The groups the standard's regular expression gives for a component, through std::regex.
std::optional<Groups> by_regexp(const std::vector<Part>& parts, const Options& options,
                                std::string_view subject) {
    // The slow reference for the fast paths: generate the expression for the parts, translate it,
    // run it through std::regex and collect the captures under the parts' names. It returns
    // nullopt for no match, the same form in which exec() reports it.
    const GeneratedRegexp g = generate_regexp(parts, options);
    auto t = translate_regexp(g.source, options.ignore_case);
    EXPECT_TRUE(t) << g.source;
    auto flags = std::regex::ECMAScript;
    if (options.ignore_case) flags |= std::regex::icase;
    std::regex re;
    re.imbue(std::locale::classic());
    re.assign(t->source, flags);
    // The match holds pointers into the subject, so the text is copied out with str() before
    // returning.
    std::cmatch m;
    if (!std::regex_match(subject.data(), subject.data() + subject.size(), m, re)) {
        return std::nullopt;
    }
    Groups groups;
    for (std::size_t i = 0; i < g.names.size(); ++i) {
        // The i-th name belongs to the i-th unnamed group. Its number in the match may be higher,
        // because named groups written inside a custom expression are counted as well;
        // plain_groups gives the real number. A group that took no part becomes nullopt and not an
        // empty string.
        const auto& sub = m[t->plain_groups[i]];
        groups.emplace_back(g.names[i], sub.matched ? std::optional(sub.str()) : std::nullopt);
    }
    return groups;
}

TEST(UrlPatternComponent, FastPathsAgreeWithTheirRegularExpressions) {
    // The table below stores the address of its options, so this copy has to live as long as the
    // loops that use it.
    Options icase_path = PATHNAME_OPTIONS;
    icase_path.ignore_case = true;
    const struct {
        const char* pattern;
        const Options* options;
    } patterns[] = {
        {"*", &DEFAULT_OPTIONS},
        {"", &DEFAULT_OPTIONS},
        {"https", &DEFAULT_OPTIONS},
        {"*.movri.io", &HOSTNAME_OPTIONS},
        {"movri.*", &HOSTNAME_OPTIONS},
        {"/app/*", &PATHNAME_OPTIONS},
        {"/app/*/end", &PATHNAME_OPTIONS},
        {"/app/:rest(.*)", &PATHNAME_OPTIONS},
        {"{/x*y}", &PATHNAME_OPTIONS},
        {"/Foo/*", &icase_path},
        {"/Foo", &icase_path},
        {"*", &icase_path},
    };
    const char* subjects[] = {"",         "https",        "HTTPS",    "a.movri.io", ".movri.io",
                              "movri.io", "x.y.movri.io", "movri.",   "/app/",      "/app/a/b",
                              "/app",     "/app/x/end",   "/app/end", "/foo/bar",   "/FOO/bar",
                              "/fOO",     "/xy",          "/x123y"};
    for (const auto& p : patterns) {
        // Both sides start from the same pattern, options and canonicalizer, so a difference can
        // only come from how the match is made.
        const std::vector<Part> parts = parts_of(p.pattern, *p.options);
        auto component = Component::compile(p.pattern, keep, *p.options);
        ASSERT_TRUE(component) << p.pattern;
        for (const char* subject : subjects) {
            const auto expected = by_regexp(parts, *p.options, subject);
            // Compares everything exec() gives, including group names and the difference between
            // an empty and an absent group. matches() is checked on its own because it is a
            // separate call that returns no groups.
            EXPECT_EQ(component->exec(subject), expected) << p.pattern << " on " << subject;
            EXPECT_EQ(component->matches(subject), expected.has_value())
                << p.pattern << " on " << subject;
        }
    }
}

// The fast paths take any run of bytes for "*", where "." of the standard's expression refuses
// line terminators: they agree because no component of a parsed URL holds one.
TEST(UrlPatternComponent, WildcardsAgreeWithDotOnParsedUrls) {
    // Both patterns open all eight components. The non-capturing group in the second one matters:
    // a bare "(.*)" is read as the plain wildcard "*", which would put both patterns on the same
    // path. The two has_regexp_groups() checks below confirm that they differ. "\?" is escaped so
    // that it is not taken as a modifier.
    const char* everything = "*://*:*@*:*/*\\?*#*";
    const char* by_regexp =
        "((?:.*))://((?:.*)):((?:.*))@((?:.*)):((?:.*))/((?:.*))\\?((?:.*))#((?:.*))";
    auto fast = UrlPattern::create(everything);
    auto slow = UrlPattern::create(by_regexp);
    ASSERT_TRUE(fast && slow);
    ASSERT_FALSE(fast->has_regexp_groups());
    ASSERT_TRUE(slow->has_regexp_groups());
    // URL parsing removes raw tabs and line breaks, so "8\t0" becomes port 80, and percent-encodes
    // U+2028 and U+2029. The written "%0A%0D" stays as ordinary ASCII text. After that "." finds
    // nothing to refuse.
    const char* addresses[] = {
        "https://us\ner:p\rw@ho\nst.example:8\t0/pa\nth/\r?q\n=1\r#fr\nag\u2028",
        "https://u:p@example.com/%0A%0D/\u2028\u2029?\u2028#\u2029",
        "foo://u:p@h\u2028st:1/\n\u2029?x\ry#\r",
        " \t\nhttps://u:p@example.com:9/\t \n?\n#\r",
    };
    for (const char* address : addresses) {
        const auto a = fast->exec(address);
        const auto b = slow->exec(address);
        ASSERT_TRUE(a && b) << address;
        ASSERT_TRUE(a->has_value()) << address;
        ASSERT_TRUE(b->has_value()) << address;
        // The first star opens the result of the call and the second the optional match, both
        // checked just above.
        const auto& x = **a;
        const auto& y = **b;
        for (auto m :
             {&UrlPatternResult::protocol, &UrlPatternResult::username, &UrlPatternResult::password,
              &UrlPatternResult::hostname, &UrlPatternResult::port, &UrlPatternResult::pathname,
              &UrlPatternResult::search, &UrlPatternResult::hash}) {
            EXPECT_EQ((x.*m).input, (y.*m).input) << address;
            EXPECT_EQ((x.*m).groups, (y.*m).groups) << address;
        }
    }
}

TEST(UrlPatternComponent, AnEmptyOptionalGroupDidNotTakePart) {
    // ECMAScript rejects an empty iteration of an optional group; std::regex keeps it.
    const struct {
        const char* pattern;
        const char* subject;
        // The expected value of the first group; nullopt stands for a group that is undefined in
        // script. For "x(a*)?" on "x" the group could only match nothing, so it counts as not
        // taken. "(a*)" and "(a*)+" need one iteration, so they give an empty string on the same
        // kind of input.
        std::optional<std::string> first;
    } cases[] = {
        {"(.*)?", "", std::nullopt},
        {"(.*)?", "ab", "ab"},
        {"x(a*)?", "x", std::nullopt},
        {"x{(a*)}?", "x", std::nullopt},
        {":a(x*)?y", "y", std::nullopt},
        {"(a*)", "", ""},
        {"(a*)+", "", ""},
    };
    for (const auto& c : cases) {
        auto component = Component::compile(c.pattern, keep, DEFAULT_OPTIONS);
        ASSERT_TRUE(component) << c.pattern;
        const auto groups = component->exec(c.subject);
        ASSERT_TRUE(groups) << c.pattern;
        EXPECT_EQ(groups->front().second, c.first) << c.pattern << " on " << c.subject;
    }
}

// ---- canonicalizers -------------------------------------------------------------------------

TEST(UrlPatternCanon, SettersGiveTheStandardsComponents) {
    using Fn = base::Result<std::string> (*)(std::string_view);
    // The hostname and port functions take an optional protocol as second argument. A function
    // pointer carries no default arguments, so these captureless lambdas fix the argument and
    // convert to Fn like the one-argument functions used directly in the table.
    const auto hostname = [](std::string_view v) { return canonicalize_hostname(v); };
    const auto port = [](std::string_view v) { return canonicalize_port(v); };
    const auto https_port = [](std::string_view v) { return canonicalize_port(v, "https"); };
    const auto file_port = [](std::string_view v) { return canonicalize_port(v, "file"); };
    const auto opaque_host = [](std::string_view v) { return canonicalize_hostname(v, "foo"); };
    // Where a setter would stop early, the rows tell a shortened value from a failure: "host/path"
    // gives "host" but "host:80" fails, and "8\t0x" loses its tab and stops at "x" to give "80"
    // while "x1" has no digit to start with. Port 443 becomes empty for https because it is the
    // default there. "0x7f.1" is 127 followed by 1 spread over the last three bytes, hence
    // 127.0.0.1.
    const struct {
        const char* what;
        Fn fn;
        const char* input;
        std::optional<std::string> output;  // none: the canonicalizer fails
    } cases[] = {
        // The dummy URLs start from these hosts and ports; they must not read as failures.
        {"hostname", hostname, "a.invalid", "a.invalid"},
        {"hostname", hostname, "B.INVALID", "b.invalid"},
        {"hostname", hostname, "EXAMPLE.com", "example.com"},
        {"hostname", hostname, "café", "xn--caf-dma"},
        {"hostname", hostname, "0x7f.1", "127.0.0.1"},
        {"hostname", hostname, "[::1]", "[::1]"},
        {"hostname", hostname, "bad host", std::nullopt},
        {"hostname", hostname, "host:80", std::nullopt},
        {"hostname", hostname, "/path", std::nullopt},
        {"hostname", hostname, "host/path", "host"},
        {"hostname", opaque_host, "café", "caf%C3%A9"},
        {"port", port, "1", "1"},
        {"port", port, "2", "2"},
        {"port", port, "443", "443"},
        {"port", port, "0080", "80"},
        {"port", port, "8\t0x", "80"},
        {"port", port, "x1", std::nullopt},
        {"port", port, "65536", std::nullopt},
        {"port", https_port, "443", ""},
        {"port", https_port, "80", "80"},
        {"port", file_port, "80", std::nullopt},
        {"protocol", canonicalize_protocol, "HTTPS", "https"},
        {"protocol", canonicalize_protocol, "1x", std::nullopt},
        {"username", canonicalize_username, "a b:@", "a%20b%3A%40"},
        {"pathname", canonicalize_pathname, "a b", "a%20b"},
        {"pathname", canonicalize_pathname, "/a/../b", "/b"},
        {"pathname", canonicalize_pathname, "./b", "./b"},
        {"pathname", canonicalize_pathname, "\\b", "/b"},
        {"opaque pathname", canonicalize_opaque_pathname, "/x y", "/x y"},
        {"opaque pathname", canonicalize_opaque_pathname, "trailing ", "trailing "},
        {"opaque pathname", canonicalize_opaque_pathname, "é", "%C3%A9"},
        {"opaque pathname", canonicalize_opaque_pathname, "a#b", "a"},
        {"search", canonicalize_search, "?keep", "?keep"},
        {"search", canonicalize_search, "a b'", "a%20b%27"},
        {"hash", canonicalize_hash, "#keep", "#keep"},
        {"hash", canonicalize_hash, "a b", "a%20b"},
        {"IPv6 hostname", canonicalize_ipv6_hostname, "[::AB]", "[::ab]"},
        {"IPv6 hostname", canonicalize_ipv6_hostname, "[::g]", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = c.fn(c.input);
        // A failure is turned into nullopt, so one comparison covers both the value and the rows
        // that must fail.
        EXPECT_EQ(result ? std::optional(*result) : std::nullopt, c.output)
            << c.what << " \"" << c.input << "\"";
    }
}

}  // namespace
}  // namespace url::pattern

namespace url {
namespace {

// The remote origins of the access table: a constructor text whose search and hash become "*"
// when missing or empty and whose pathname becomes "*" when missing, empty or "/".
UrlPattern remote_origin(std::string_view text) {
    auto init = UrlPattern::parse_constructor_string(text);
    EXPECT_TRUE(init) << text;
    // Missing and empty are treated alike here, although parsing keeps them apart: an empty search
    // would match only addresses without a query.
    for (auto* component : {&init->search, &init->hash}) {
        if (!*component || (*component)->empty()) *component = "*";
    }
    // "/" counts as no path, so an origin written with or without the final slash admits every
    // path of the host. A longer path is kept and restricts the match.
    if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
    auto pattern = UrlPattern::create(*init);
    EXPECT_TRUE(pattern) << text << ": " << pattern.error();
    return std::move(*pattern);
}

TEST(UrlPatternAdmission, ConstructorTextsLeaveOutWhatTheyDoNotName) {
    auto init = UrlPattern::parse_constructor_string("https://*.movri.io");
    ASSERT_TRUE(init);
    EXPECT_EQ(init->protocol, "https");
    EXPECT_EQ(init->hostname, "*.movri.io");
    EXPECT_EQ(init->port, "");  // a host without a port means the default port
    // These are optionals, so the check is about presence and not content: the port above is
    // present and empty, while these fields are absent.
    EXPECT_FALSE(init->username || init->password || init->pathname || init->search || init->hash ||
                 init->base_url);
}

TEST(UrlPatternAdmission, RemoteOriginsMatchPageAddresses) {
    const UrlPattern app = remote_origin("https://app.movri.io");
    const UrlPattern other = remote_origin("https://zefo.movri.io");
    const UrlPattern any = remote_origin("https://*.movri.io");
    // The literal dot in "*.movri.io" is what keeps out "movri.io" and "evilmovri.io", while the
    // wildcard itself spans dots and lets "a.b.c.movri.io" in. Port 443 disappears in parsing as
    // the https default and fits the empty port; 8443 stays and does not. A user name and password
    // do not affect the result, because the patterns leave them open.
    const struct {
        const char* address;
        bool app, other, any;
    } cases[] = {
        {"https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11", true, false, true},
        {"https://APP.movri.io./", false, false, false},  // a trailing dot is another host
        {"https://APP.Movri.IO/x#frag", true, false, true},
        {"https://app.movri.io:443/", true, false, true},
        {"https://app.movri.io:8443/", false, false, false},
        {"http://app.movri.io/", false, false, false},
        {"wss://app.movri.io/", false, false, false},
        {"https://user:pw@app.movri.io/", true, false, true},
        {"https://zefo.movri.io/", false, true, true},
        {"https://a.b.c.movri.io/deep", false, false, true},
        {"https://movri.io/", false, false, false},
        {"https://evilmovri.io/", false, false, false},
        {"https://app.movri.io.evil.com/", false, false, false},
        {"https://movri.io.app.movri.io/", false, false, true},
        {"http://localhost/", false, false, false},
        {"https://127.0.0.1/", false, false, false},
    };
    for (const auto& c : cases) {
        const auto url = parse(c.address);
        ASSERT_TRUE(url) << c.address;
        EXPECT_EQ(app.matches(*url), c.app) << c.address;
        EXPECT_EQ(other.matches(*url), c.other) << c.address;
        EXPECT_EQ(any.matches(*url), c.any) << c.address;
        // test() gets the text and matches() the parsed address; both must give the same answer.
        EXPECT_EQ(any.test(c.address), c.any) << c.address;
    }
}

// ---- the public API -------------------------------------------------------------------------

TEST(UrlPattern, MatchesAgreesWithTestAndExec) {
    // The patterns mix wildcards, optional and repeated groups, custom expressions and a
    // backreference. The colon in "data\:" is escaped, as ":text" would otherwise be a name. The
    // backreference needs the same letter on both sides of "b", so of the addresses below only
    // "/aba" fits it.
    const char* patterns[] = {
        "https://*.example.com/:a/(\\d+)?q=*#h",  "http{s}?://{:sub.}?example.com/*",
        "https://example.com/:id(\\d+){/:rest}*", "data\\:text/:type,*",
        "https://example.com/((?<n>a)b\\k<n>)",   "*://*/*",
    };
    const char* urls[] = {
        "https://x.example.com/a/12?q=1#h",
        "https://x.example.com/a/?q=1#h",
        "http://example.com/anything",
        "https://www.example.com/x",
        "https://example.com/42/a/b",
        "https://example.com/42",
        "data:text/plain,hi",
        "https://example.com/ab/b",
        "https://example.com/ab/a",
        "https://example.com/aba",
        "file:///etc/hosts",
    };
    for (const char* text : patterns) {
        auto pattern = UrlPattern::create(text);
        ASSERT_TRUE(pattern) << text << ": " << pattern.error();
        for (const char* address : urls) {
            const auto url = parse(address);
            ASSERT_TRUE(url) << address;
            // No outcome is written down here: the test only holds matches(), test() and exec() to
            // the same answer for each pair of pattern and address.
            const bool matched = pattern->matches(*url);
            EXPECT_EQ(pattern->test(address), matched) << text << " on " << address;
            EXPECT_EQ(pattern->exec(address)->has_value(), matched) << text << " on " << address;
        }
    }
}

TEST(UrlPattern, ReportsRegexpGroups) {
    // A custom expression counts only when it says more than a built-in wildcard. "(.*)" is the
    // same as "*", and "([^\/]+?)" is what ":id" stands for in a pathname, so both report false;
    // "(\d+)" is a real expression and reports true.
    const struct {
        const char* pathname;
        bool regexp;
    } cases[] = {
        {"/:id", false},   {"/*", false},        {"/(.*)", false}, {"/([^\\/]+?)", false},
        {"/(\\d+)", true}, {"/:id(\\d+)", true}, {"/{a}?", false},
    };
    for (const auto& c : cases) {
        UrlPatternInit init;
        init.pathname = c.pathname;
        auto pattern = UrlPattern::create(init);
        ASSERT_TRUE(pattern) << c.pathname;
        EXPECT_EQ(pattern->has_regexp_groups(), c.regexp) << c.pathname;
    }
}

TEST(UrlPattern, IgnoreCaseCoversPathSearchAndHashOnly) {
    auto pattern = UrlPattern::create("https://example.com/Path?Q#H", std::nullopt,
                                      UrlPatternOptions{.ignore_case = true});
    ASSERT_TRUE(pattern);
    // The host in capitals matches because URL parsing lowers it, not because of the option. The
    // result is compared with true instead of being tested directly, since a result object tests
    // true whenever it holds a value, even false.
    EXPECT_EQ(pattern->test("https://EXAMPLE.com/pATH?q#h"), true);
    UrlPatternInit user;
    // User names keep their case in a parsed URL, so this component shows that the option does not
    // reach it: "Ann" matches and "ann" does not.
    user.username = "Ann";
    auto by_user = UrlPattern::create(user, UrlPatternOptions{.ignore_case = true});
    ASSERT_TRUE(by_user);
    EXPECT_EQ(by_user->test("https://Ann@example.com/"), true);
    EXPECT_EQ(by_user->test("https://ann@example.com/"), false);
}

TEST(UrlPattern, ErrorsNameTheComponent) {
    const struct {
        // A pointer to member, so each row can choose the one field of the init that is set while
        // the rest stay absent.
        std::optional<std::string> UrlPatternInit::*component;
        const char* value;
        const char* starts;
    } cases[] = {
        {&UrlPatternInit::hostname, "bad host", "hostname: "},
        {&UrlPatternInit::pathname, "/(\\m)", "pathname: "},
        {&UrlPatternInit::port, "99999", "port: "},
        {&UrlPatternInit::protocol, "(a", "protocol: "},
        {&UrlPatternInit::search, "((?<=a)b)", "search: unsupported"},
    };
    for (const auto& c : cases) {
        UrlPatternInit init;
        init.*c.component = c.value;
        auto pattern = UrlPattern::create(init);
        ASSERT_FALSE(pattern) << c.value;
        // rfind() with position 0 can only find the text at the very start, so this checks that
        // the message begins with the component's name.
        EXPECT_EQ(pattern.error().rfind(c.starts, 0), 0u) << pattern.error();
    }
    // A relative pattern needs a base to take the protocol and host from; the same kind of text is
    // accepted once a base is given.
    EXPECT_FALSE(UrlPattern::create("/relative/without/base"));
    EXPECT_TRUE(UrlPattern::create("/relative", "https://example.com"));
}

// ---- limits ---------------------------------------------------------------------------------

TEST(UrlPatternLimits, LongSubjectsDoNotExhaustTheStack) {
    // Regular expressions without backreferences run breadth-first, whatever the length.
    auto pattern = UrlPattern::create("https://example.com/:first/:rest(.*)");
    ASSERT_TRUE(pattern);
    // The path holds "a" for the first group and then 1,048,576 letters for the second, far more
    // than a matcher that recurses for each character could take on a usual stack.
    const std::string address = "https://example.com/a/" + std::string(1 << 20, 'x');
    EXPECT_EQ(pattern->test(address), true);
    auto result = pattern->exec(address);
    ASSERT_TRUE(result && *result);
    // Groups are in pattern order, so index 1 is "rest"; its full size shows that the long text
    // was captured whole.
    EXPECT_EQ((*result)->pathname.groups[1].second->size(), std::size_t(1) << 20);

    // Backreferences need std::regex's recursive matcher: long subjects do not match.
    auto backreference = UrlPattern::create("https://example.com/((?<n>x)\\k<n>*)");
    ASSERT_TRUE(backreference);
    EXPECT_EQ(backreference->test("https://example.com/xxxx"), true);
    // Comparing with false also requires that the call succeeded: an over-long subject is a
    // non-match here and not an error.
    EXPECT_EQ(backreference->test("https://example.com/" + std::string(1 << 20, 'x')), false);
}

TEST(UrlPatternLimits, OversizedPatternsFailInsteadOfCrashing) {
    // Two ways to exceed the limits: 5000 nested groups inside one custom expression, and a
    // literal of 200,000 letters. The "(\d+)" after the literal matters, because it forces the
    // whole component into a regular expression.
    std::string deep = "/(";
    for (int i = 0; i < 5000; ++i)
        deep += "(?:";
    deep += "a";
    for (int i = 0; i < 5000; ++i)
        deep += ")";
    deep += ")";
    const std::string long_literal = "/" + std::string(200000, 'a') + "/:x(\\d+)";
    for (const std::string& pathname : {deep, long_literal}) {
        UrlPatternInit init;
        init.pathname = pathname;
        auto pattern = UrlPattern::create(init);
        ASSERT_FALSE(pattern);
        // The message must name the limit as unsupported, so a failure for some other reason, such
        // as a syntax error, does not pass.
        EXPECT_NE(pattern.error().find("unsupported"), std::string::npos) << pattern.error();
    }
    // Without a regular expression a long pattern stays a plain comparison.
    UrlPatternInit plain;
    // The same long literal as above, but followed by a wildcard instead of a custom expression.
    plain.pathname = "/" + std::string(200000, 'a') + "/*";
    EXPECT_TRUE(UrlPattern::create(plain));
}

}  // namespace
}  // namespace url

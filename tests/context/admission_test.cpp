// Admission by the built table: which (key, window, page) calls are admitted and by which
// grants, the label matcher, and the local-page rule.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context/access_table.h"
#include "desktop/dispatch.h"
#include "shell/access.h"
#include "url/url.h"

namespace {

// Built once and kept for the whole run. The access check answers with pointers to grants inside
// this table, and admit() turns them into positions by subtracting addresses, so both must work on
// this one object and not on copies.
const shell::AccessTable& table() {
    static const shell::AccessTable t = [] {
        auto built = context::build_access_table(desktop::own_command_names());
        EXPECT_TRUE(built.has_value()) << built.error();
        return built ? std::move(*built) : shell::AccessTable{};
    }();
    return t;
}

// The address of the application's own front end, against which is_local_origin() judges a page.
// Its host is a domain, so the port of the page plays no part in that judgement.
const url::Url& frontend() {
    static const url::Url url = *url::parse("mvapp://localhost/");
    return url;
}

// Admits a call as the shell's bridge does: the page decides Local or Remote, the web view
// carries its window's label. Answers the admitting grants' positions in the key's list.
std::vector<std::size_t> admit(const std::string& key, const std::string& window,
                               const std::string& page_address) {
    const auto page = url::parse(page_address);
    EXPECT_TRUE(page.has_value()) << page_address;
    // An address that does not parse gives the same empty answer as a refusal. The EXPECT above is
    // what keeps a mistyped address from passing as a refused call; ASSERT cannot be used in a
    // function that returns a value.
    if (!page) return {};
    // The origin only points at the page, so page has to stay alive until the check below has run.
    const shell::CallOrigin origin{shell::is_local_origin(*page, frontend())
                                       ? shell::CallOrigin::Local
                                       : shell::CallOrigin::Remote,
                                   &*page};
    // The label goes in twice, first as the window's and then as the web view's.
    const auto found = shell::check_command_access(table(), key, window, window, origin);
    std::vector<std::size_t> positions;
    // For an unknown key this is end(). That does no harm as long as nothing was admitted, because
    // the loop body is what dereferences it, and the check there reports a grant returned for a
    // key the table lacks.
    const auto entry = table().allowed.find(key);
    for (const shell::AccessGrant* g : found) {
        EXPECT_NE(entry, table().allowed.end());
        // The distance from the start of the key's grant list is the position of the grant: a
        // pointer to the second grant gives 1. This holds only because the pointers lead into that
        // same list.
        positions.push_back(static_cast<std::size_t>(g - entry->second.data()));
    }
    return positions;
}

using Grants = std::vector<std::size_t>;
// The values below are positions in a key's grant list: 0 local, 1 app.movri.io, 2 zefo.movri.io,
// 3 any subdomain. A page on one of the two named hosts matches its own grant and the wildcard
// one, so two positions are expected.
const Grants REFUSED = {};
const Grants APP_HOST = {1, 3};  // its own grant and the one for any subdomain
const Grants OTHER_HOST = {2, 3};
const Grants SUBDOMAIN = {3};
const Grants LOCAL = {0};

// The path and the query have no effect on the decision, because the remote patterns take any
// path, query and fragment.
const std::string PANEL = "https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11";

// The expected value lists the admitting grants instead of a plain yes or no, so a call that is
// let in by the wrong grant fails too.
struct Case {
    const char* key;
    const char* window;
    std::string page;
    Grants expected;
};

TEST(Admission, Decisions) {
    const Case cases[] = {
        // the panel page in the main window
        {"tts_speak", "main", PANEL, APP_HOST},
        {"plugin:window|title", "main", PANEL, APP_HOST},
        {"plugin:app|version", "main", PANEL, APP_HOST},
        {"zefo_devtools", "main", PANEL, APP_HOST},    // admitted; no handler answers it
        {"plugin:tray|new", "main", PANEL, APP_HOST},  // admitted; no tray group
        {"plugin:window|set_title", "main", PANEL, REFUSED},
        {"plugin:window|title|x", "main", PANEL, REFUSED},
        {"plugin:window", "main", PANEL, REFUSED},
        {"movri_no_such_command", "main", PANEL, REFUSED},
        {"TTS_SPEAK", "main", PANEL, REFUSED},
        // page origins
        {"tts_speak", "main", "https://app.movri.io/", APP_HOST},
        {"tts_speak", "main", "https://app.movri.io:443/x#y", APP_HOST},
        {"tts_speak", "main", "https://APP.MOVRI.IO/", APP_HOST},
        {"tts_speak", "main", "https://zefo.movri.io/", OTHER_HOST},
        {"tts_speak", "main", "https://games.movri.io/play?x=1", SUBDOMAIN},
        {"tts_speak", "main", "https://a.b.c.movri.io/", SUBDOMAIN},
        {"tts_speak", "main", "https://movri.io/", REFUSED},
        {"tts_speak", "main", "https://example.com/", REFUSED},
        {"tts_speak", "main", "https://evilmovri.io/", REFUSED},
        {"tts_speak", "main", "https://app.movri.io.example.com/", REFUSED},
        {"tts_speak", "main", "https://app.movri.io@example.com/", REFUSED},
        {"tts_speak", "main", "http://app.movri.io/", REFUSED},
        {"tts_speak", "main", "http://games.movri.io/", REFUSED},
        {"tts_speak", "main", "https://app.movri.io:8443/", REFUSED},
        {"tts_speak", "main", "https://games.movri.io:8443/", REFUSED},
        {"tts_speak", "main", "wss://app.movri.io/", REFUSED},
        {"tts_speak", "main", "http://localhost/", REFUSED},
        {"tts_speak", "main", "http://localhost:1420/index.html", REFUSED},
        {"tts_speak", "main", "https://localhost/", REFUSED},
        {"tts_speak", "main", "http://127.0.0.1/", REFUSED},
        // the application's own front end
        {"tts_speak", "main", "mvapp://localhost/index.html", LOCAL},
        {"plugin:window|title", "main", "mvapp://localhost/", LOCAL},
        {"tts_speak", "movri-game", "mvapp://localhost/index.html", REFUSED},
        {"tts_speak", "main", "mvapp://elsewhere/index.html", REFUSED},
        {"plugin:window|set_title", "main", "mvapp://localhost/index.html", REFUSED},
        // window labels
        {"tts_speak", "movri-game", PANEL, REFUSED},
        {"tts_speak", "movri-battle-", PANEL, APP_HOST},
        {"tts_speak", "movri-battle-42", PANEL, APP_HOST},
        {"tts_speak", "movri-battle", PANEL, REFUSED},
        {"tts_speak", "private-", PANEL, APP_HOST},
        {"tts_speak", "private-tab", PANEL, APP_HOST},
        {"tts_speak", "MAIN", PANEL, REFUSED},
        {"tts_speak", "Main", PANEL, REFUSED},
        {"tts_speak", "main2", PANEL, REFUSED},
        {"tts_speak", "", PANEL, REFUSED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(admit(c.key, c.window, c.page), c.expected)
            << c.key << " from window \"" << c.window << "\" on " << c.page;
    }
}

// Only the holding window's label counts while the grants carry no web-view patterns.
TEST(Admission, WebViewLabelAloneAdmitsNothing) {
    const auto page = url::parse(PANEL);
    ASSERT_TRUE(page);
    const shell::CallOrigin remote{shell::CallOrigin::Remote, &*page};
    EXPECT_TRUE(
        shell::check_command_access(table(), "tts_speak", "movri-game", "main", remote).empty());
    // With the labels the other way round, the window "main" admits the call through grants 1 and
    // 3, which shows that the refusal above comes from the window label and not from the page.
    EXPECT_EQ(
        shell::check_command_access(table(), "tts_speak", "main", "movri-game", remote).size(), 2u);
}

// A remote grant has to match the address of the page. Without one there is nothing to match, and
// the answer must be a refusal, even though the key and the window label are both fine.
TEST(Admission, RemoteCallWithoutAPageIsRefused) {
    const shell::CallOrigin remote{shell::CallOrigin::Remote, nullptr};
    EXPECT_TRUE(shell::check_command_access(table(), "tts_speak", "main", "main", remote).empty());
}

// A key listed among the denied commands is refused whatever its allowed grants say.
TEST(Admission, DeniedKeyWins) {
    shell::AccessTable t;
    const auto& grants = table().allowed.at("tts_speak");
    t.allowed["tts_speak"] = grants;
    const shell::CallOrigin local{shell::CallOrigin::Local, nullptr};
    // First shows that the key is admitted by its local grant while nothing is denied; without
    // this, the empty answer below could have another cause. A local call needs no page, so the
    // null pointer does not matter here.
    EXPECT_EQ(shell::check_command_access(t, "tts_speak", "main", "main", local).size(), 1u);
    t.denied["tts_speak"] = grants;
    EXPECT_TRUE(shell::check_command_access(t, "tts_speak", "main", "main", local).empty());
}

// Every admitting grant comes back, in table order, however many a key has.
TEST(Admission, AllAdmittingGrantsInTableOrder) {
    shell::AccessTable t;
    // The pointers in the result lead into this vector, and positions are counted from its data(),
    // so it must not grow after the check has run.
    auto& grants = t.allowed["k"];
    for (int i = 0; i < 12; ++i) {
        shell::AccessGrant g;
        // Grants 0 and 6 get the pattern "other" and do not fit the window "main"; the remaining
        // ten take any label. No origin is set, so the test relies on a newly made grant counting
        // as local.
        g.windows.push_back(*shell::LabelPattern::compile(i % 6 == 0 ? "other" : "*"));
        grants.push_back(std::move(g));
    }
    const shell::CallOrigin local{shell::CallOrigin::Local, nullptr};
    const auto found = shell::check_command_access(t, "k", "main", "main", local);
    std::vector<std::ptrdiff_t> positions;
    for (const shell::AccessGrant* g : found)
        positions.push_back(g - grants.data());
    EXPECT_EQ(positions, (std::vector<std::ptrdiff_t>{1, 2, 3, 4, 5, 7, 8, 9, 10, 11}));
}

// A pattern must cover the whole label, compares bytes with case, and knows "*" as its only
// wildcard, which may also stand for nothing. For "*ab" against "aab", a star that takes nothing
// matches the first a and then fails on b, so it has to be tried again with one a. "a*b*c" refuses
// "acb" because no c follows the b.
TEST(LabelPattern, Matches) {
    struct Row {
        const char* pattern;
        const char* label;
        bool matches;
    };
    const Row rows[] = {
        {"main", "main", true},
        {"main", "MAIN", false},
        {"main", "mai", false},
        {"main", "mainx", false},
        {"main", "xmain", false},
        {"main", "", false},
        {"movri-battle-*", "movri-battle-", true},
        {"movri-battle-*", "movri-battle-7", true},
        {"movri-battle-*", "movri-battle", false},
        {"movri-battle-*", "xmovri-battle-7", false},
        {"private-*", "private-a-b", true},
        {"*", "", true},
        {"*", "anything at all", true},
        {"", "", true},
        {"", "a", false},
        {"**", "a", true},
        {"*ab", "aab", true},  // the star must give back what it took
        {"a*ab", "aab", true},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbYcZ", false},
        {"a*b*c", "acb", false},
        {"*-*", "a-b-c", true},
        {"*-*", "abc", false},
        {"?", "a", false},  // no other wildcard: "?" and "[" are themselves
        {"?", "?", true},
        {"[a]", "a", false},
        {"[a]", "[a]", true},
        {"m\xc3\xb6vri-*", "m\xc3\xb6vri-1", true},
        {"m\xc3\xb6vri-*", "movri-1", false},
    };
    for (const Row& row : rows) {
        const auto p = shell::LabelPattern::compile(row.pattern);
        ASSERT_TRUE(p.has_value()) << row.pattern;
        // The pattern keeps its text as written; the grant tests read the window patterns back
        // through text().
        EXPECT_EQ(p->text(), row.pattern);
        EXPECT_EQ(p->matches(row.label), row.matches)
            << "\"" << row.pattern << "\" against \"" << row.label << "\"";
    }
}

TEST(LocalOrigin, OnlyTheFrontEndSchemeAndHost) {
    struct Row {
        const char* page;
        bool local;
    };
    const Row rows[] = {
        {"mvapp://localhost/", true},
        {"mvapp://localhost/index.html", true},
        {"mvapp://localhost/deep/page?x#y", true},
        {"mvapp://localhost:8080/index.html", true},  // same domain: the port does not matter
        {"mvapp://other/index.html", false},
        {"mvapp:///index.html", false},
        {"mvapp:index.html", false},
        {"http://localhost/", false},
        {"https://localhost/", false},
        {"https://app.movri.io/", false},
        {"other://localhost/", false},
    };
    for (const Row& row : rows) {
        const auto page = url::parse(row.page);
        // Requires each address to parse first, so that a row expecting false is decided by the
        // origin rule and not by a bad address.
        ASSERT_TRUE(page.has_value()) << row.page;
        EXPECT_EQ(shell::is_local_origin(*page, frontend()), row.local) << row.page;
    }
}

// A front end at an address, not a domain: only the same scheme, host and port are local.
TEST(LocalOrigin, AnAddressHostNeedsTheSamePort) {
    const auto base = url::parse("http://127.0.0.1:1430/");
    ASSERT_TRUE(base);
    struct Row {
        const char* page;
        bool local;
    };
    // In contrast to the localhost rows above, the port counts here. The address without a port
    // means 80, the default for http, and so differs from 1430.
    const Row rows[] = {
        {"http://127.0.0.1:1430/index.html", true},
        {"http://127.0.0.1:1431/index.html", false},
        {"http://127.0.0.1/index.html", false},
        {"https://127.0.0.1:1430/", false},
    };
    for (const Row& row : rows) {
        const auto page = url::parse(row.page);
        ASSERT_TRUE(page.has_value()) << row.page;
        EXPECT_EQ(shell::is_local_origin(*page, *base), row.local) << row.page;
    }
}

// A part that the text leaves out is widened to "*", and a path of just "/" counts as left out. A
// part that is written stays as it is: "/x?a=1" keeps the path "/x" and the query "a=1", and only
// the fragment becomes "*".
TEST(RemoteOrigin, CompileAdjustsMissingComponents) {
    struct Row {
        const char* text;
        const char* pathname;
        const char* search;
        const char* hash;
    };
    const Row rows[] = {
        {"https://app.movri.io", "*", "*", "*"},
        {"https://app.movri.io/", "*", "*", "*"},
        {"https://app.movri.io/app/*", "/app/*", "*", "*"},
        {"https://app.movri.io/x?a=1", "/x", "a=1", "*"},
        {"https://app.movri.io/x#top", "/x", "*", "top"},
    };
    for (const Row& row : rows) {
        const auto origin = shell::compile_remote_origin(row.text);
        ASSERT_TRUE(origin.has_value()) << row.text << ": " << origin.error();
        // The widening affects only the compiled pattern; the text stays as it was given, which
        // the grant tests compare against.
        EXPECT_EQ(origin->text, row.text);
        EXPECT_EQ(origin->pattern->pathname(), row.pathname) << row.text;
        EXPECT_EQ(origin->pattern->search(), row.search) << row.text;
        EXPECT_EQ(origin->pattern->hash(), row.hash) << row.text;
    }
    // The open parenthesis starts a group that is never closed. Such a text has to be reported as
    // an error, not turned into a pattern that matches something else.
    EXPECT_FALSE(shell::compile_remote_origin("https://app.movri.io/(").has_value());
}

}  // namespace

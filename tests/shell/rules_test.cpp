// Pure rules of the shell layer: data folder, invoke key, key routing, path arithmetic and the
// argument readers' texts.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "shell/app.h"
#include "shell/data_dir.h"
#include "shell/detail/core.h"
#include "shell/detail/path_ops.h"
#include "shell/detail/routing.h"

namespace {

using std::optional;
using std::string_view;

// An absolute XDG folder wins and needs no home. An empty or relative one counts as unset, as the
// XDG rules ask, and the folder falls back to .local/share below home. With "rel" and an empty
// home nothing usable is left, and the result is none rather than a relative path.
TEST(DataFolder, FollowsXdgDataHomeOnlyWhenAbsolute) {
    struct Case {
        optional<string_view> xdg, home;
        optional<std::string> want;
    } cases[] = {
        {"/data", "/home/u", "/data/app.id"},
        {"/data/", "/home/u", "/data/app.id"},
        {std::nullopt, "/home/u", "/home/u/.local/share/app.id"},
        {"", "/home/u", "/home/u/.local/share/app.id"},
        {"relative/dir", "/home/u", "/home/u/.local/share/app.id"},
        {"/data", std::nullopt, "/data/app.id"},
        {std::nullopt, std::nullopt, std::nullopt},
        {"rel", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::webview_data_dir(c.xdg, c.home, "app.id"), c.want)
            << (c.xdg ? *c.xdg : "<unset>") << " / " << (c.home ? *c.home : "<unset>");
}

TEST(InvokeKey, TwentyPrintableCharactersFreshEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string key = shell::generate_invoke_key();
        ASSERT_EQ(key.size(), 20u);
        for (char ch : key) {
            // Leaves 0x21 to 0x7e, so the space and the delete character are out. Bytes from 0x80
            // up fail too, whether char is signed or not.
            EXPECT_TRUE(ch > 0x20 && ch < 0x7f) << key;
            // Safe inside a quoted script literal as it is.
            EXPECT_NE(ch, '"');
            EXPECT_NE(ch, '\\');
        }
        seen.insert(key);
    }
    // A repeated key would have merged in the set and left fewer than 200.
    EXPECT_EQ(seen.size(), 200u);
}

// The prefix must stand at the very start and in lower case. The group runs up to the first bar
// and the command from there to the next, so "title|extra" gives "title". A key without a bar is
// still a plugin key, with an empty command.
TEST(PluginKey, SplitsGroupAndCommand) {
    struct Case {
        string_view key;
        bool plugin;
        string_view group, command;
    } cases[] = {
        {"plugin:window|title", true, "window", "title"},
        {"plugin:window|title|extra", true, "window", "title"},
        {"plugin:window", true, "window", ""},
        {"plugin:window|", true, "window", ""},
        {"plugin:|x", true, "", "x"},
        {"plugin:", true, "", ""},
        {"plugin:__channel|fetch", true, "__channel", "fetch"},
        {"tts_speak", false, "", ""},
        {"Plugin:window|title", false, "", ""},
        {"xplugin:window|title", false, "", ""},
    };
    for (const auto& c : cases) {
        auto split = shell::split_plugin_key(c.key);
        ASSERT_EQ(split.has_value(), c.plugin) << c.key;
        // Rows for other keys end here; their group and command are not read.
        if (!split) continue;
        EXPECT_EQ(split->group, c.group) << c.key;
        EXPECT_EQ(split->command, c.command) << c.key;
    }
}

TEST(PathOps, NormalizeJoinResolve) {
    namespace p = shell::path;
    struct Case {
        // A trailing slash survives, which is why "a/../" gives "./" but "a/.." gives ".". Steps
        // above the root are dropped, while steps above a relative start are kept: "a/b/../../.."
        // has two names and three steps up, so one ".." remains.
        string_view in, want;
    } normalize[] = {
        {"", "."},
        {"/", "/"},
        {"a/b/../c", "a/c"},
        {"a/..", "."},
        {"a/../", "./"},
        {"./", "./"},
        {"//a//b/", "/a/b/"},
        {"/../x", "/x"},
        {"../../a", "../../a"},
        {"a/./b/.", "a/b"},
        {"a/b/../../..", ".."},
    };
    for (const auto& c : normalize)
        EXPECT_EQ(p::normalize(c.in), c.want) << c.in;

    // Empty parts add nothing, and a join with nothing in it is the current folder, not an empty
    // text.
    EXPECT_EQ(p::join({}), ".");
    EXPECT_EQ(p::join({"", ""}), ".");
    EXPECT_EQ(p::join({"/a", "b", "../c"}), "/a/c");
    EXPECT_EQ(p::join({"a", "/b"}), "a/b");  // joining never restarts at an absolute part
    EXPECT_EQ(p::join({"a/", "b/"}), "a/b/");

    // Here an absolute part does restart the path: "/x" and "y" are discarded at "/z", which
    // leaves "/z/w". Relative parts build on the given folder, so "a/" and "../.." climb from
    // /cwd/a to the root. A trailing slash is not kept, unlike in join.
    EXPECT_EQ(p::resolve({"a", "b"}, "/cwd"), "/cwd/a/b");
    EXPECT_EQ(p::resolve({"/x", "y", "/z", "w"}, "/cwd"), "/z/w");
    EXPECT_EQ(p::resolve({"a/", "../.."}, "/cwd"), "/");
    EXPECT_EQ(p::resolve({}, "/cwd/"), "/cwd");
    EXPECT_EQ(p::resolve({"/.."}, "/cwd"), "/");
}

// A dot at the start of a name begins no extension, so ".bashrc" has none while ".config.json" has
// ".json". Only the last dot counts, and a lone final dot is itself the extension. A trailing
// slash is ignored: "/a/b/" is the entry b in /a.
TEST(PathOps, PartsOfAPath) {
    namespace p = shell::path;
    struct Case {
        string_view in, dirname, basename, extname;
    } cases[] = {
        {"/a/b/c.txt", "/a/b", "c.txt", ".txt"},
        {"/a/b/", "/a", "b", ""},
        {"a", ".", "a", ""},
        {"/a", "/", "a", ""},
        {"/", "/", "", ""},
        {"", ".", "", ""},
        {".bashrc", ".", ".bashrc", ""},
        {"a/.config.json", "a", ".config.json", ".json"},
        {"file.", ".", "file.", "."},
        {"a/b.tar.gz", "a", "b.tar.gz", ".gz"},
        {"..", ".", "..", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(p::dirname(c.in), c.dirname) << c.in;
        EXPECT_EQ(p::basename(c.in), c.basename) << c.in;
        EXPECT_EQ(p::extname(c.in), c.extname) << c.in;
    }
    EXPECT_EQ(p::basename("/a/c.txt", ".txt"), "c");
    // The suffix is not cut when it is the whole name, as nothing would remain.
    EXPECT_EQ(p::basename("/a/.txt", ".txt"), ".txt");
    EXPECT_TRUE(p::is_absolute("/x"));
    EXPECT_FALSE(p::is_absolute("x/y"));
    EXPECT_FALSE(p::is_absolute(""));
}

// An invocation without a live window, enough for the argument readers.
shell::Invocation invocation(std::string command, nlohmann::json payload, bool bytes = false) {
    shell::Invocation inv{shell::Window(std::make_shared<shell::detail::WindowState>())};
    inv.command = std::move(command);
    inv.payload = std::move(payload);
    inv.bytes_payload = bytes;
    return inv;
}

TEST(ArgumentReaders, TextsOfRefusedArguments) {
    using nlohmann::json;
    auto missing = invocation("tts_speak", json::object());
    EXPECT_EQ(missing.required_string("text").error(),
              "invalid args `text` for command `tts_speak`: command tts_speak missing required "
              "key text");
    auto bytes = invocation("tts_speak", json::array({1, 2}), true);
    EXPECT_EQ(bytes.required_string("text").error(),
              "invalid args `text` for command `tts_speak`: command tts_speak expected a value "
              "for key text but the IPC call used a bytes payload");
    // Optional readers refuse a bytes payload too: it holds no keys at all.
    EXPECT_FALSE(bytes.optional_string("lang").has_value());

    // One wrong type for each reader, and two for u64: a negative number and a fraction. Only the
    // opening of each text is compared, so the wording behind it may change without breaking the
    // test.
    auto wrong = invocation("cmd", json{{"text", 5}, {"n", "x"}, {"total", -5}, {"f", 12.5}});
    auto text_error = wrong.required_string("text").error();
    EXPECT_TRUE(text_error.starts_with("invalid args `text` for command `cmd`: ")) << text_error;
    EXPECT_TRUE(
        wrong.optional_number("n").error().starts_with("invalid args `n` for command `cmd`: "));
    EXPECT_TRUE(wrong.optional_u64("total").error().starts_with("invalid args `total`"));
    EXPECT_TRUE(wrong.optional_u64("f").error().starts_with("invalid args `f`"));
}

// With a key, the command stands in backquotes after it; with an empty key, the text names the
// command alone and without quotes.
TEST(ArgumentReaders, InvalidArgsTexts) {
    struct Case {
        std::string got, want;
    } cases[] = {
        {shell::invalid_args_text("tts_speak", "rate", "invalid type: string, expected a number"),
         "invalid args `rate` for command `tts_speak`: invalid type: string, expected a number"},
        {shell::invalid_args_text("plugin:path|join", {}, "the arguments are not valid JSON text"),
         "invalid args for command plugin:path|join: the arguments are not valid JSON text"},
        {shell::missing_key_text("listen", "event"),
         "invalid args `event` for command `listen`: command listen missing required key event"},
        {shell::missing_key_text("fetch", "id"),
         "invalid args `id` for command `fetch`: command fetch missing required key id"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

// The readers return two layers, a result around an optional. An absent key and a null both
// succeed with an empty optional, whereas a wrong type is an error. The star takes off the outer
// layer only.
TEST(ArgumentReaders, MissingAndNullAreNone) {
    using nlohmann::json;
    auto inv = invocation("c", json{{"s", "v"}, {"null", nullptr}, {"num", 1}, {"u", 7}});
    EXPECT_EQ(*inv.required_string("s"), "v");
    EXPECT_EQ(*inv.optional_string("absent"), std::nullopt);
    EXPECT_EQ(*inv.optional_string("null"), std::nullopt);
    EXPECT_EQ(*inv.optional_number("null"), std::nullopt);
    EXPECT_EQ(*inv.optional_number("num"), 1.0);
    EXPECT_EQ(*inv.optional_u64("u"), 7u);
    EXPECT_EQ(*inv.optional_u64("absent"), std::nullopt);
}

TEST(BlockingPool, AnswersValuesAndTurnsThrowsIntoErrors) {
    // The loop is never started: the blocking calls below work without run_loop, and with no
    // handler or setup.
    shell::App app(shell::AppContext{}, "k", nullptr, nullptr);
    EXPECT_EQ(app.run_blocking<int>([] { return 42; }), 42);
    // The exception does not leave the worker. Its what() text comes back as the error, behind a
    // fixed opening.
    auto thrown = app.run_blocking<int>([]() -> int { throw std::runtime_error("bad"); });
    ASSERT_FALSE(thrown.has_value());
    EXPECT_EQ(thrown.error(), "worker thread failed: bad");
    EXPECT_TRUE(app.run_blocking<void>([] {}).has_value());
}

// Values are stored by type, one for each. A second int is ignored rather than replacing the
// first, a string has its own place, and a type that was never given reads as null.
TEST(ManagedState, KeepsTheFirstValueOfAType) {
    shell::App app(shell::AppContext{}, "k", nullptr, nullptr);
    EXPECT_EQ(app.state<int>(), nullptr);
    app.manage(std::make_shared<int>(1));
    app.manage(std::make_shared<int>(2));
    EXPECT_EQ(*app.state<int>(), 1);
    app.manage(std::make_shared<std::string>("s"));
    EXPECT_EQ(*app.state<std::string>(), "s");
}

}  // namespace

// Tasks given in a burst each get a worker of their own (up to the pool's size), also when some
// workers sit idle from earlier tasks: none waits for another's end.
TEST(BlockingPool, ABurstOfTasksRunsTogether) {
    shell::App app(shell::AppContext{}, "k", nullptr, nullptr);
    // Each task is waited for before the next is given, so the burst below meets a pool that has
    // already been used.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(app.run_blocking<void>([] {}).has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // those workers are idle now
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::future<base::Result<double>>> started;
    for (int i = 0; i < 8; ++i) {
        started.push_back(app.spawn_blocking<double>([start] {
            // Taken before the sleep, so it is the moment at which the task began, in seconds
            // since the burst.
            const double at =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Holds the worker long enough to tell the cases apart. A task with its own worker
            // begins near 0 s; one that had to wait for another could not begin before about 0.3
            // s, which is over the limit of 0.2 s checked below.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return at;
        }));
    }
    for (auto& f : started) {
        const auto at = f.get();
        ASSERT_TRUE(at.has_value());
        EXPECT_LT(*at, 0.2) << "a task waited for another to end";
    }
}

/*
 * Checks what the sign-in code takes from its surroundings: the on/off switch and the folder from
 * environment variables, the time from the wall clock, and the sign-out time from a marker file.
 * Environment rows go through a ScopedEnv and marker rows through a TempFolder, each created
 * inside the test body so that a row starts with its own. Bad input is expected to give a fallback
 * value, not an error: the switch stays on, the folder gets a default name and the marker reads as
 * 0.
 */
#include "shared_signin/runtime_folder.h"

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "shared_signin/marker.h"
#include "support/scoped_env.h"
#include "temp_folder.h"

namespace shared_signin {
namespace {

using test_support::ScopedEnv;
using Value = std::optional<std::string>;

// One setting of the switch variable. An empty optional means the variable is not set, which is a
// different case from an empty string.
struct SwitchCase {
    const char* name;
    Value value;
    bool enabled;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SwitchCase& c, std::ostream* out) {
    *out << c.name;
}

class SharedSigninSwitch : public testing::TestWithParam<SwitchCase> {};

TEST_P(SharedSigninSwitch, IsOffOnlyForZero) {
    ScopedEnv env;
    env.set("MOVRI_SHARED_SIGNIN", GetParam().value);
    EXPECT_EQ(shared_signin_enabled(), GetParam().enabled);
}

// White space, Unicode kinds included, is trimmed before the comparison, and what is left is
// compared as text: "00" and "0.0" leave the feature on although both are zero as numbers. The
// literal with U+00A0 is split because a hex escape takes every hex digit that follows, so the "0"
// would otherwise be read as part of \xA0.
INSTANTIATE_TEST_SUITE_P(
    Values, SharedSigninSwitch,
    testing::Values(SwitchCase{"unset", std::nullopt, true}, SwitchCase{"zero", "0", false},
                    SwitchCase{"zero_in_spaces", " \t0\n ", false},
                    SwitchCase{"zero_in_unicode_spaces",
                               "\xC2\xA0"
                               "0\xE3\x80\x80",
                               false},
                    SwitchCase{"double_zero", "00", true}, SwitchCase{"false", "false", true},
                    SwitchCase{"off", "off", true}, SwitchCase{"empty", "", true},
                    SwitchCase{"one", "1", true}, SwitchCase{"zero_point", "0.0", true},
                    SwitchCase{"not_utf8", "0\xFF", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct FolderCase {
    const char* name;
    // Listed in order of precedence for the folder, except that `home` never gives the place, only
    // the ending of the folder's name.
    Value signin_dir, runtime_dir, tmpdir, home;
    std::string folder;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FolderCase& c, std::ostream* out) {
    *out << c.name;
}

class RuntimeFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(RuntimeFolder, FollowsTheVariables) {
    const FolderCase& c = GetParam();
    ScopedEnv env;
    // All four variables are set for every row, including those that must be absent. Otherwise a
    // value from the session running the tests, where XDG_RUNTIME_DIR is often present, would
    // decide the result.
    env.set("MOVRI_SIGNIN_DIR", c.signin_dir);
    env.set("XDG_RUNTIME_DIR", c.runtime_dir);
    env.set("TMPDIR", c.tmpdir);
    env.set("HOME", c.home);
    // Compared as text, which is stricter than comparing paths: std::filesystem treats "/a//b" and
    // "/a/b" as equal, so a doubled slash would go unnoticed.
    EXPECT_EQ(signin_runtime_dir().string(), c.folder);
}

const Value NONE = std::nullopt;

// A non-empty MOVRI_SIGNIN_DIR is used unchanged, spaces included and with nothing appended. Next
// comes a non-empty XDG_RUNTIME_DIR, then TMPDIR, then /tmp. An empty TMPDIR still counts as set
// and yields a relative name, whereas an empty XDG_RUNTIME_DIR is passed over. A HOME that is
// unset, empty or not UTF-8 gives the same ending in all three cases.
INSTANTIATE_TEST_SUITE_P(
    Rules, RuntimeFolder,
    testing::Values(
        FolderCase{"home_user", NONE, NONE, NONE, "/home/user", "/tmp/movri-signin-09ba673d"},
        FolderCase{"home_unset", NONE, NONE, NONE, NONE, "/tmp/movri-signin-84222325"},
        FolderCase{"home_empty", NONE, NONE, NONE, "", "/tmp/movri-signin-84222325"},
        FolderCase{"home_not_utf8", NONE, NONE, NONE, "/home/\xFF", "/tmp/movri-signin-84222325"},
        FolderCase{"signin_dir_as_is", " /x/y/ ", "/run/user/1", "/var/tmp", "/home/user",
                   " /x/y/ "},
        FolderCase{"signin_dir_empty_ignored", "", "/run/user/1", NONE, "/home/user",
                   "/run/user/1/movri-signin-09ba673d"},
        FolderCase{"runtime_dir_slash", NONE, "/run/user/1/", NONE, "/home/user",
                   "/run/user/1/movri-signin-09ba673d"},
        FolderCase{"runtime_dir_over_tmpdir", NONE, "/run/user/1", "/var/tmp", "/home/user",
                   "/run/user/1/movri-signin-09ba673d"},
        FolderCase{"runtime_dir_empty", NONE, "", "/var/tmp", "/home/user",
                   "/var/tmp/movri-signin-09ba673d"},
        FolderCase{"tmpdir_slash", NONE, NONE, "/var/tmp/", "/home/user",
                   "/var/tmp/movri-signin-09ba673d"},
        FolderCase{"tmpdir_empty_gives_bare_name", NONE, NONE, "", "/home/user",
                   "movri-signin-09ba673d"},
        FolderCase{"tmpdir_not_utf8_as_is", NONE, NONE, "/t\xFF", "/home/user",
                   "/t\xFF/movri-signin-09ba673d"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NowMillis, FollowsTheWallClock) {
    auto system = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    // The order matters: now_millis must be read between the two direct clock readings for the
    // bounds below to hold.
    std::int64_t before = system();
    std::int64_t now = now_millis();
    std::int64_t after = system();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

// One marker file's bytes and the number they must read as. Zero is the answer for content that is
// not a valid number.
struct MarkerCase {
    const char* name;
    std::string content;
    std::int64_t value;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const MarkerCase& c, std::ostream* out) {
    *out << c.name;
}

class MarkerReader : public testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerReader, ReadsOneSignedDecimal) {
    TempFolder folder;
    // The stream is a temporary, destroyed at the end of this statement, so the content is flushed
    // and the file closed before the reader opens it.
    std::ofstream(folder.path() / "signed-out-at", std::ios::binary) << GetParam().content;
    EXPECT_EQ(read_signed_out_at(folder.path()), GetParam().value);
}

// Trimming applies only to the ends, so "4 2" and "1\n2\n" read as 0. One sign is allowed, plus or
// minus. A number one past either 64-bit limit gives 0 and is not clamped to the limit.
INSTANTIATE_TEST_SUITE_P(
    Contents, MarkerReader,
    testing::Values(
        MarkerCase{"plain", "1712345678901\n", 1712345678901},
        MarkerCase{"spaces_around", "  42 \n", 42},
        MarkerCase{"unicode_spaces_around",
                   "\xE2\x80\x83"
                   "42\xC2\x85",
                   42},
        MarkerCase{"plus", "+7", 7}, MarkerCase{"minus", "-3\n", -3},
        MarkerCase{"no_line_feed", "9", 9}, MarkerCase{"max", "9223372036854775807", INT64_MAX},
        MarkerCase{"min", "-9223372036854775808", INT64_MIN}, MarkerCase{"fraction", "4.2", 0},
        MarkerCase{"empty", "", 0}, MarkerCase{"blank", " \n", 0}, MarkerCase{"lone_minus", "-", 0},
        MarkerCase{"lone_plus", "+", 0}, MarkerCase{"two_signs", "+-5", 0},
        MarkerCase{"double_minus", "--5", 0}, MarkerCase{"overflow", "9223372036854775808", 0},
        MarkerCase{"underflow", "-9223372036854775809", 0}, MarkerCase{"inner_space", "4 2", 0},
        MarkerCase{"hex", "0x10", 0}, MarkerCase{"two_lines", "1\n2\n", 0},
        MarkerCase{"not_utf8", "42\xFF", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MarkerReaderMissing, ReadsZeroWithoutFileOrFolder) {
    TempFolder folder;
    EXPECT_EQ(read_signed_out_at(folder.path()), 0);
    EXPECT_EQ(read_signed_out_at(folder.path() / "absent"), 0);
}

}  // namespace
}  // namespace shared_signin

#include "shared_signin/cli.h"

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../temp_folder.h"
#include "app_values.h"
#include "keyring_support.h"
#include "run_process.h"
#include "shared_signin/marker.h"

namespace shared_signin {
namespace {

using namespace std::chrono_literals;
using Kind = RecordLookup::Kind;
using keyring_test::APP;
using keyring_test::LocalListener;
using testing_process::Outcome;

const std::string TOKEN = "refresh-token-0123456789";
// No socket exists at this path, so a child given this address cannot reach the Secret Service,
// while the test process keeps its own connection.
const std::string DEAD_BUS = "unix:path=/nonexistent/dead-bus";

struct Program {
    const char* name;
    std::string path;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Program& c, std::ostream* out) {
    *out << c.name;
}

// The command-line step as the shell runs it first thing: in the stand-in entry, and in the
// real binary once it is built.
class CommandLine : public testing::TestWithParam<Program> {
  protected:
    void SetUp() override {
        keyring_test::require_private_keyring();
        // Skipping in SetUp also keeps the test body from running, so a binary that is not built
        // does not count as a failure.
        if (!std::filesystem::exists(GetParam().path))
            GTEST_SKIP() << GetParam().path << " not built";
        // The keyring outlives the fixture, so a record from an earlier test would otherwise still
        // be there.
        ASSERT_TRUE(delete_shared_record(vault));
    }

    void store_record() {
        ASSERT_TRUE(store_shared_record(vault, shared_record_json(*new_shared_record("u", TOKEN))));
    }

    // Asks from the test process, so the answer holds even when the child was given a dead bus.
    bool has_record() const { return load_shared_record(vault).kind == Kind::Found; }

    // The time limit must stay well above the 3 s that a sign-out spends waiting for a held lock.
    Outcome run(std::vector<std::string> args,
                std::map<std::string, std::optional<std::string>> env = {},
                std::chrono::milliseconds limit = 20s) {
        args.insert(args.begin(), GetParam().path);
        // Plain assignment overrides whatever a test passed in, whereas `emplace` further down
        // lets a test's own display value stand. Both spellings of no_proxy are cleared because an
        // exception there could lead the logout past the listener.
        env["MOVRI_SIGNIN_DIR"] = folder.path().string();
        env["https_proxy"] = "http://" + proxy.address();  // keeps the logout on this machine
        env["no_proxy"] = std::nullopt;
        env["NO_PROXY"] = std::nullopt;
        env.emplace("DISPLAY", std::nullopt);
        env.emplace("WAYLAND_DISPLAY", std::nullopt);
        return testing_process::run(args, env, limit);
    }

    LocalListener proxy;
    TempFolder folder;
    // Must be declared after `folder`: members are initialised in order of declaration, and
    // opening the vault needs the folder's path.
    SharedVault vault = open_shared_vault(APP, folder.path());
};

struct Expected {
    int status;
    std::string out;
    std::string err;
};

// The checks are non-fatal, so a failing run shows status and both streams together. The texts are
// compared whole, line end included.
void expect_outcome(const Outcome& got, const Expected& want) {
    EXPECT_TRUE(got.exited) << "timed out: " << got.timed_out;
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.err, want.err);
}

TEST_P(CommandLine, StateWithoutARecordIsSignedOut) {
    expect_outcome(run({"--movri-signin-state"}), {0, "shared sign-in: signed out\n", ""});
}

TEST_P(CommandLine, StateWithARecordIsSignedIn) {
    store_record();
    expect_outcome(run({"--movri-signin-state"}), {0, "shared sign-in: signed in\n", ""});
    EXPECT_TRUE(has_record());
    // Asking for the state must leave no trace: no lock file stays behind and no sign-out time is
    // noted.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "device.lock"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "signed-out-at"));
}

TEST_P(CommandLine, StateWithADamagedRecordIsSignedOut) {
    // The store call takes the text as it is; it is the reading side that does not accept it as a
    // signed-in record.
    ASSERT_TRUE(store_shared_record(vault, R"({"v":2,"user_id":"u","refresh_token":"x"})"));
    expect_outcome(run({"--movri-signin-state"}), {0, "shared sign-in: signed out\n", ""});
}

TEST_P(CommandLine, StateWithoutTheSecretServiceIsSignedOut) {
    store_record();
    // An unreachable keyring counts as signed out here and still ends with status 0, whereas a
    // sign-out in the same situation fails with 2.
    expect_outcome(run({"--movri-signin-state"}, {{"DBUS_SESSION_BUS_ADDRESS", DEAD_BUS}}),
                   {0, "shared sign-in: signed out\n", ""});
}

TEST_P(CommandLine, SignOutWithARecordRemovesIt) {
    store_record();
    expect_outcome(run({"--movri-signout"}),
                   {0, "shared sign-in: signed out (record removed)\n", ""});
    EXPECT_FALSE(has_record());
    EXPECT_GT(read_signed_out_at(folder.path()), 0);
    // This check is fatal because the next line reads element 0. An https request through a proxy
    // opens with CONNECT, and the listener closes the connection after that line, so the logout
    // cannot complete. The sign-out still reports success: removing the record does not depend on
    // the platform's answer.
    ASSERT_EQ(proxy.first_lines().size(), 1u) << "one logout request";
    EXPECT_TRUE(proxy.first_lines()[0].starts_with("CONNECT ")) << proxy.first_lines()[0];
}

TEST_P(CommandLine, SignOutWithoutARecord) {
    expect_outcome(run({"--movri-signout"}), {0, "shared sign-in: signed out (no record)\n", ""});
    // The sign-out time is noted even without a record, but with no token to revoke, no logout
    // request goes out.
    EXPECT_GT(read_signed_out_at(folder.path()), 0);
    EXPECT_TRUE(proxy.first_lines().empty());
}

TEST_P(CommandLine, SignOutWithoutTheSecretServiceFails) {
    store_record();
    expect_outcome(run({"--movri-signout"}, {{"DBUS_SESSION_BUS_ADDRESS", DEAD_BUS}}),
                   {2, "", "shared sign-in: sign-out failed (no-vault)\n"});
    // A failed sign-out changes nothing: the record stays, the sign-out time still reads 0 and the
    // platform is not contacted.
    EXPECT_TRUE(has_record());
    EXPECT_EQ(read_signed_out_at(folder.path()), 0);
    EXPECT_TRUE(proxy.first_lines().empty());
}

TEST_P(CommandLine, SignOutWhileTheLockIsHeldElsewhereFails) {
    store_record();
    // The file has just been written, so it is too young to be stale. The child waits out its
    // limit of about 3 s and gives up before it touches the record.
    std::ofstream(folder.path() / "device.lock") << "1\n";
    auto start = std::chrono::steady_clock::now();
    expect_outcome(run({"--movri-signout"}), {2, "", "shared sign-in: sign-out failed (busy)\n"});
    EXPECT_GE(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_TRUE(has_record());
    EXPECT_EQ(read_signed_out_at(folder.path()), 0);
}

TEST_P(CommandLine, StateWinsOverSignOut) {
    store_record();
    // The state flag wins although it comes second, so the order of the arguments does not decide.
    expect_outcome(run({"--movri-signout", "--movri-signin-state"}),
                   {0, "shared sign-in: signed in\n", ""});
    EXPECT_TRUE(has_record());
}

TEST_P(CommandLine, FlagAfterAnAddressStillSignsOut) {
    store_record();
    expect_outcome(run({"https://app.movri.io/app/field-inventory", "--movri-signout"}),
                   {0, "shared sign-in: signed out (record removed)\n", ""});
    EXPECT_FALSE(has_record());
}

TEST_P(CommandLine, SignOutIgnoresTheSwitch) {
    store_record();
    // The switch set to "0" does not hold back an explicit sign-out.
    expect_outcome(run({"--movri-signout"}, {{"MOVRI_SHARED_SIGNIN", "0"}}),
                   {0, "shared sign-in: signed out (record removed)\n", ""});
    EXPECT_FALSE(has_record());
}

// Runs each case of the suite once per program. The names become part of the test names, where
// only letters, digits and underscores are allowed.
INSTANTIATE_TEST_SUITE_P(Entries, CommandLine,
                         testing::Values(Program{"probe", SIGNIN_PROBE},
                                         Program{"shell", MOVRI_BINARY}),
                         [](const auto& info) { return std::string(info.param.name); });

// A flag that is not exactly one of the two is no flag: the desktop run starts and nothing of
// the sign-in is touched.
TEST(NoFlag, StandInReturnsToTheDesktopRun) {
    keyring_test::require_private_keyring();
    TempFolder folder;
    SharedVault vault = open_shared_vault(APP, folder.path());
    ASSERT_TRUE(store_shared_record(vault, shared_record_json(*new_shared_record("u", TOKEN))));
    for (std::vector<std::string> args :
         std::vector<std::vector<std::string>>{{},
                                               {"--MOVRI-SIGNOUT"},
                                               {"--Movri-Signin-State"},
                                               {"--movri-signout "},
                                               {" --movri-signin-state"},
                                               {"--movri-signout=1"},
                                               {"https://app.movri.io/app/field-inventory"}}) {
        // Inserting the program path first also keeps `args.back()` valid for the row without
        // arguments, where it then names the program.
        args.insert(args.begin(), SIGNIN_PROBE);
        Outcome got = testing_process::run(args, {{"MOVRI_SIGNIN_DIR", folder.path().string()}});
        EXPECT_EQ(got.status, 3) << args.back();
        EXPECT_EQ(got.out, "desktop run\n") << args.back();
        EXPECT_EQ(got.err, "") << args.back();
    }
    // Checked once after all rows, since none of the seven runs may remove the record or note a
    // sign-out.
    EXPECT_EQ(load_shared_record(vault).kind, Kind::Found);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "signed-out-at"));
}

TEST(NoFlag, ShellStartsTheDesktopRun) {
    keyring_test::require_private_keyring();
    if (!std::filesystem::exists(MOVRI_BINARY)) GTEST_SKIP() << MOVRI_BINARY << " not built";
    TempFolder folder;
    for (const char* flag : {"--MOVRI-SIGNOUT", "--movri-signin-state "}) {
        // Without a display the desktop run cannot open its window; it must not be the
        // command line's answer, and the process is ended if it lingers.
        Outcome got = testing_process::run({MOVRI_BINARY, flag},
                                           {{"MOVRI_SIGNIN_DIR", folder.path().string()},
                                            {"MOVRI_SHARED_SIGNIN", "0"},
                                            {"DISPLAY", std::nullopt},
                                            {"WAYLAND_DISPLAY", std::nullopt}},
                                           2s);
        EXPECT_EQ(got.out.find("shared sign-in:"), std::string::npos) << flag;
        EXPECT_EQ(got.err.find("shared sign-in:"), std::string::npos) << flag;
        // A run ended by the time limit has not exited and passes. If it did exit, any status but
        // the command line's own 0 and 2 will do, since the result of a start without a display is
        // not fixed.
        EXPECT_FALSE(got.exited && (got.status == 0 || got.status == 2))
            << flag << " exited with " << got.status;
    }
}

}  // namespace
}  // namespace shared_signin

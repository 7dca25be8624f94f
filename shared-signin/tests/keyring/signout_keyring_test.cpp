/*
 * Runs the sign-out against a private keyring and checks its effects together: the stored record
 * is gone, the signed-out marker has moved forward and the device lock is free again. The SignOut
 * fixture empties the shared item, tests plant a record, a marker or a lock file as they need, and
 * sign_out_everywhere runs in this process. ForgetTask starts the probe program on the same
 * keyring and compares its output word for word. Both fixtures count logout requests at a local
 * listener, which tells a sent request from a skipped one.
 */
#include "shared_signin/signout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "../temp_folder.h"
#include "app_values.h"
#include "keyring_support.h"
#include "run_process.h"
#include "shared_signin/marker.h"
#include "shared_signin/runtime_folder.h"

namespace shared_signin {
namespace {

using namespace std::chrono_literals;
using Kind = RecordLookup::Kind;
using keyring_test::APP;
using keyring_test::LocalListener;

// Tests dereference the result of new_shared_record unchecked, so this must be a token it accepts.
const std::string TOKEN = "refresh-token-0123456789";

// A vault whose sign-on client knocks at a local listener instead of the platform; the
// listener only counts, so every logout request fails, which the sign-out must ignore.
class SignOut : public testing::Test {
  protected:
    void SetUp() override {
        keyring_test::require_private_keyring();
        // Replaced before any test body runs, so no sign-out goes out through the client that
        // open_shared_vault put in.
        vault.client = sso_http_client({"https://" + platform.address(), ""});
        ASSERT_TRUE(delete_shared_record(vault));
    }

    void store_record() {
        ASSERT_TRUE(store_shared_record(vault, shared_record_json(*new_shared_record("u", TOKEN))));
    }

    // Counts in the keyring itself, because load_shared_record answers NoRecord for a damaged item
    // that is still stored.
    int items() const { return keyring_test::count_items(vault.keyring_service, "shared"); }

    LocalListener platform;
    TempFolder folder;
    // Declared after folder, whose path its initializer reads.
    SharedVault vault = open_shared_vault(APP, folder.path() / "run");
};

TEST_F(SignOut, WithARecordLogsOutRemovesItAndAdvancesTheMarker) {
    store_record();
    // The lower bound for the marker. A write within the same millisecond gives an equal value,
    // hence GE below.
    std::int64_t before = now_millis();
    auto outcome = sign_out_everywhere(vault);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(*outcome);
    EXPECT_EQ(platform.first_lines().size(), 1u) << "one logout request";
    EXPECT_EQ(items(), 0);
    EXPECT_GE(read_signed_out_at(vault.runtime_folder), before);
    EXPECT_FALSE(std::filesystem::exists(vault.runtime_folder / "device.lock"));
}

TEST_F(SignOut, WithoutARecordSendsNothingAndStillAdvancesTheMarker) {
    std::int64_t before = now_millis();
    auto outcome = sign_out_everywhere(vault);
    ASSERT_TRUE(outcome);
    // False is still a success: there was no record to remove. A failure would leave outcome
    // without a value.
    EXPECT_FALSE(*outcome);
    EXPECT_TRUE(platform.first_lines().empty());
    EXPECT_GE(read_signed_out_at(vault.runtime_folder), before);
    EXPECT_FALSE(std::filesystem::exists(vault.runtime_folder / "device.lock"));
}

TEST_F(SignOut, RemovesADamagedItemWithoutALogout) {
    // The store accepts text that is no record. It yields no refresh token to log out with, yet
    // the item itself must go.
    ASSERT_TRUE(store_shared_record(vault, "{damaged"));
    auto outcome = sign_out_everywhere(vault);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(*outcome);
    EXPECT_EQ(items(), 0);
    EXPECT_TRUE(platform.first_lines().empty());
    EXPECT_GT(read_signed_out_at(vault.runtime_folder), 0);
}

TEST_F(SignOut, MarkerAheadOfTheClockGrowsByOne) {
    std::filesystem::create_directories(vault.runtime_folder);
    // This value lies ahead of the clock, so writing the current time would move the marker back.
    // Old value plus one gives 100000000000000.
    std::ofstream(vault.runtime_folder / "signed-out-at") << "99999999999999\n";
    ASSERT_TRUE(sign_out_everywhere(vault));
    EXPECT_EQ(read_signed_out_at(vault.runtime_folder), 100000000000000);
}

// A marker that cannot be written leaves the running shells signed in: the sign-out has not
// reached them and is not reported as done. The marker keeps its old value.
TEST_F(SignOut, AMarkerThatCannotBeWrittenIsBusy) {
    store_record();
    // A directory under the marker's name cannot be opened for writing or replaced by renaming a
    // file over it, and its child keeps a plain rmdir from clearing it.
    std::filesystem::create_directories(vault.runtime_folder / "signed-out-at" / "in-the-way");
    auto outcome = sign_out_everywhere(vault);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), SignOutError::Busy);
    EXPECT_EQ(items(), 0) << "the record goes before the marker";
    EXPECT_EQ(platform.first_lines().size(), 1u) << "one logout request";
    EXPECT_TRUE(std::filesystem::is_directory(vault.runtime_folder / "signed-out-at"));
    EXPECT_FALSE(std::filesystem::exists(vault.runtime_folder / "device.lock"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(vault.runtime_folder), {}), 1)
        << "a temporary file was left";
}

TEST_F(SignOut, LockHeldElsewhereIsBusyAndTouchesNothing) {
    store_record();
    std::filesystem::create_directories(vault.runtime_folder);
    // The file is brand new, so it is not stale and cannot be taken over during the wait.
    std::ofstream(vault.runtime_folder / "device.lock") << "1\n";
    auto start = std::chrono::steady_clock::now();
    auto outcome = sign_out_everywhere(vault);
    auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), SignOutError::Busy);
    EXPECT_EQ(sign_out_error_word(outcome.error()), "busy");
    // The vault waits 3 s for the lock by default; the upper bound leaves 2 s for a slow machine.
    EXPECT_GE(waited, 3s);
    EXPECT_LT(waited, 5s);
    EXPECT_EQ(items(), 1);
    EXPECT_EQ(read_signed_out_at(vault.runtime_folder), 0);
    EXPECT_TRUE(platform.first_lines().empty());
    EXPECT_TRUE(std::filesystem::exists(vault.runtime_folder / "device.lock"));
}

TEST(SignOutWithoutBus, IsNoVaultAndWritesNoMarker) {
    keyring_test::require_private_keyring();
    TempFolder folder;
    // The threadsafe style starts the test binary afresh for the child, so a bus connection opened
    // by an earlier test is not carried over and the dead address takes effect.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A failed expectation in the child would not reach this process, so both results are folded
    // into its exit status.
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/dead-bus", 1);
            SharedVault vault = open_shared_vault(APP, folder.path());
            auto outcome = sign_out_everywhere(vault);
            bool no_vault = !outcome && outcome.error() == SignOutError::NoVault;
            bool untouched = !std::filesystem::exists(folder.path() / "signed-out-at") &&
                             !std::filesystem::exists(folder.path() / "device.lock");
            std::_Exit(no_vault && untouched ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The forget commands' worker, in a process of its own so its log lines can be read.
class ForgetTask : public testing::Test {
  protected:
    void SetUp() override { keyring_test::require_private_keyring(); }

    testing_process::Outcome forget(std::map<std::string, std::optional<std::string>> env = {}) {
        // For an https request the client first sends the proxy a plain CONNECT line, which the
        // listener can count without speaking TLS.
        env["https_proxy"] = "http://" + proxy.address();  // keeps the logout on this machine
        // Either spelling, if inherited, could exempt the platform's host and let the logout go
        // past the listener.
        env["no_proxy"] = std::nullopt;
        env["NO_PROXY"] = std::nullopt;
        return testing_process::run({SIGNIN_PROBE, "forget-task", folder.path().string()}, env);
    }

    LocalListener proxy;
    TempFolder folder;
    SharedVault vault = open_shared_vault(APP, folder.path());
};

TEST_F(ForgetTask, LogsWhatItDid) {
    // The four runs depend on their order: the first removes the record, so the second finds none;
    // the planted lock makes the third busy and has to go before the fourth, so that the dead bus
    // is the only obstacle left.
    ASSERT_TRUE(store_shared_record(vault, shared_record_json(*new_shared_record("u", TOKEN))));
    auto removed = forget();
    EXPECT_EQ(removed.out, "true\n");
    EXPECT_EQ(removed.err, "[movri-signin] forget: record removed\n");
    EXPECT_EQ(proxy.first_lines().size(), 1u);

    auto none = forget();
    EXPECT_EQ(none.out, "false\n");
    EXPECT_EQ(none.err, "[movri-signin] forget: no record\n");

    std::ofstream(folder.path() / "device.lock") << "1\n";
    auto busy = forget();
    EXPECT_EQ(busy.out, "busy\n");
    EXPECT_EQ(busy.err, "[movri-signin] forget: busy\n");

    std::filesystem::remove(folder.path() / "device.lock");
    auto no_vault = forget({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/dead-bus"}});
    EXPECT_EQ(no_vault.out, "no-vault\n");
    EXPECT_EQ(no_vault.err, "[movri-signin] forget: no-vault\n");
}

}  // namespace
}  // namespace shared_signin

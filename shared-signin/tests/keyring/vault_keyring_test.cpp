/*
 * Checks how the shared record is stored, found, replaced and deleted in a private keyring. The
 * Vault fixture starts without the shared item; its tests go through the store, load and delete
 * functions and use count_items as a second view that does not depend on the secret being valid.
 * The StoredSecret cases put raw text into the item to show which forms load as a record. With a
 * locked keyring or a dead bus all three operations must fail, and the lookup must say
 * VaultUnavailable rather than NoRecord.
 */
#include "shared_signin/vault.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <string>

#include "../temp_folder.h"
#include "app_values.h"
#include "build_settings.h"
#include "keyring_support.h"

namespace shared_signin {
namespace {

using Kind = RecordLookup::Kind;
using keyring_test::APP;
using keyring_test::count_items;
using keyring_test::store_as_other_client;

// Long enough to load; the short_token case below shows that a token can be refused for its
// length.
const std::string TOKEN = "refresh-token-0123456789";

class Vault : public testing::Test {
  protected:
    void SetUp() override {
        keyring_test::require_private_keyring();
        // The tests share one keyring, so an item left by an earlier test would make
        // NoItemIsNoRecord find something.
        ASSERT_TRUE(delete_shared_record(vault));
    }

    int items() const { return count_items(vault.keyring_service, vault.keyring_user); }

    TempFolder folder;
    SharedVault vault = open_shared_vault(APP, folder.path());
};

TEST(OpenSharedVault, UsesThePlatformItemAndTheGivenFolder) {
    SharedVault vault = open_shared_vault(APP, "/some/folder");
    EXPECT_EQ(vault.keyring_service, settings::KEYRING_SERVICE);
    EXPECT_EQ(vault.keyring_user, "shared");
    EXPECT_EQ(vault.runtime_folder, "/some/folder");
    // The busy test of the sign-out times its wait by this default, so its 3 s and 5 s bounds have
    // to move with it.
    EXPECT_EQ(vault.lock_wait, std::chrono::seconds(3));
    KeyringIds ids = shared_keyring_ids(APP);
    EXPECT_EQ(ids.service, settings::KEYRING_SERVICE);
    EXPECT_EQ(ids.user, "shared");
}

TEST(OpenSharedVault, ComputesTheFolderWhenNoneIsGiven) {
    ::setenv("MOVRI_SIGNIN_DIR", "/computed/folder", 1);
    // The variable is read while the vault opens, so it can be unset right after; left set, it
    // would reach later tests in this process.
    SharedVault vault = open_shared_vault(APP);
    ::unsetenv("MOVRI_SIGNIN_DIR");
    EXPECT_EQ(vault.runtime_folder, "/computed/folder");
}

TEST_F(Vault, NoItemIsNoRecord) {
    RecordLookup lookup = load_shared_record(vault);
    EXPECT_EQ(lookup.kind, Kind::NoRecord);
    EXPECT_FALSE(lookup.record);
}

TEST_F(Vault, StoredRecordLoadsBack) {
    auto record = new_shared_record("user-7", TOKEN);
    ASSERT_TRUE(record);
    ASSERT_TRUE(store_shared_record(vault, shared_record_json(*record)));
    RecordLookup lookup = load_shared_record(vault);
    ASSERT_EQ(lookup.kind, Kind::Found);
    EXPECT_EQ(lookup.record->user_id, "user-7");
    EXPECT_EQ(lookup.record->refresh_token, TOKEN);
    // Compared with the record as it was made, not with the clock, so a load that put in its own
    // time would fail.
    EXPECT_EQ(lookup.record->updated_at, record->updated_at);
    EXPECT_EQ(items(), 1);
}

TEST_F(Vault, StoreReplacesTheOneItem) {
    ASSERT_TRUE(store_shared_record(vault, shared_record_json(*new_shared_record("first", TOKEN))));
    ASSERT_TRUE(
        store_shared_record(vault, shared_record_json(*new_shared_record("second", TOKEN))));
    RecordLookup lookup = load_shared_record(vault);
    ASSERT_EQ(lookup.kind, Kind::Found);
    EXPECT_EQ(lookup.record->user_id, "second");
    // The lookup alone could pass with two items if it happened to return the newer one; the count
    // proves the replacement.
    EXPECT_EQ(items(), 1);
}

TEST_F(Vault, DeleteRemovesTheItem) {
    ASSERT_TRUE(store_shared_record(vault, shared_record_json(*new_shared_record("u", TOKEN))));
    ASSERT_TRUE(delete_shared_record(vault));
    EXPECT_EQ(load_shared_record(vault).kind, Kind::NoRecord);
    // NoRecord could also mean a damaged item, so the count shows that it is really gone.
    EXPECT_EQ(items(), 0);
    EXPECT_TRUE(delete_shared_record(vault)) << "deleting without an item succeeds";
}

TEST_F(Vault, DamagedItemReadsNoRecordAndStays) {
    // The store takes the text unchecked and the load judges it. A load that cannot read the item
    // must leave it in place, so the count stays at one.
    ASSERT_TRUE(store_shared_record(vault, "not json at all"));
    EXPECT_EQ(load_shared_record(vault).kind, Kind::NoRecord);
    EXPECT_EQ(items(), 1);
}

TEST_F(Vault, FindsAndReplacesAnItemOfAnotherClient) {
    // This secret has no updated_at, which a record may lack. The vault has to find it by service
    // and user although it did not store it.
    ASSERT_TRUE(
        store_as_other_client(vault.keyring_service, "shared",
                              R"({"v":1,"user_id":"theirs","refresh_token":")" + TOKEN + R"("})"));
    RecordLookup lookup = load_shared_record(vault);
    ASSERT_EQ(lookup.kind, Kind::Found);
    EXPECT_EQ(lookup.record->user_id, "theirs");

    ASSERT_TRUE(store_shared_record(vault, shared_record_json(*new_shared_record("ours", TOKEN))));
    // The store must match the other client's item too; otherwise both would remain and a later
    // load could return theirs.
    EXPECT_EQ(items(), 1);
    EXPECT_EQ(load_shared_record(vault).record->user_id, "ours");
    ASSERT_TRUE(delete_shared_record(vault));
    EXPECT_EQ(items(), 0);
}

TEST_F(Vault, LeavesItemsOfOtherServicesAndUsersAlone) {
    // Each planted item shares just one name with the vault, the first its service and the second
    // its user. A search or delete that compared only one of the two would hit one of them.
    ASSERT_TRUE(store_as_other_client(vault.keyring_service, "someone-else", "keep"));
    ASSERT_TRUE(store_as_other_client("org.example.other", "shared", "keep"));
    EXPECT_EQ(load_shared_record(vault).kind, Kind::NoRecord);
    ASSERT_TRUE(store_shared_record(vault, shared_record_json(*new_shared_record("u", TOKEN))));
    ASSERT_TRUE(delete_shared_record(vault));
    EXPECT_EQ(count_items(vault.keyring_service, "someone-else"), 1);
    EXPECT_EQ(count_items("org.example.other", "shared"), 1);
}

TEST_F(Vault, LockedKeyringIsUnavailable) {
    // With a display the keyring would ask a person to unlock it, and the test would wait.
    if (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr) {
        GTEST_SKIP() << "a display is set: an unlock prompt could appear";
    }
    ASSERT_TRUE(store_shared_record(vault, shared_record_json(*new_shared_record("u", TOKEN))));
    // Locked only after the store, so an item exists and the failures below come from the lock,
    // not from an empty keyring.
    ASSERT_TRUE(keyring_test::lock_keyring());
    EXPECT_EQ(load_shared_record(vault).kind, Kind::VaultUnavailable);
    EXPECT_FALSE(store_shared_record(vault, "x"));
    EXPECT_FALSE(delete_shared_record(vault));
}

// One text to store and whether it must load as a record. updated_at counts only when found is
// true; left out, it expects 0, which is what a record without that member gets.
struct SecretCase {
    const char* name;
    std::string secret;
    bool found;
    std::int64_t updated_at = 0;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SecretCase& c, std::ostream* out) {
    *out << c.name;
}

// Inherits the fixture's SetUp, so each case starts without an item and cannot read the secret of
// the case before.
class StoredSecret : public Vault, public testing::WithParamInterface<SecretCase> {};

TEST_P(StoredSecret, ReadsAsFoundOnlyWhenValid) {
    ASSERT_TRUE(store_shared_record(vault, GetParam().secret));
    RecordLookup lookup = load_shared_record(vault);
    // A refused secret must read as NoRecord, not VaultUnavailable, because the keyring did
    // answer. A mismatch ends the test here, before the record is dereferenced.
    ASSERT_EQ(lookup.kind, GetParam().found ? Kind::Found : Kind::NoRecord);
    if (GetParam().found) {
        EXPECT_EQ(lookup.record->updated_at, GetParam().updated_at);
    }
}

// The token with its JSON quotes, ready to splice between raw strings. It needs TOKEN above it,
// since constants in one file are initialised from top to bottom.
const std::string T = "\"" + TOKEN + "\"";

// The refused objects are near misses of an accepted one: version 2, "1" or 1.0 instead of 1, a
// repeated user_id, a dot in it, or a five-letter token. In the array form position decides, so
// two elements leave out the token. The names become test names and must be unique, with only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Secrets, StoredSecret,
    testing::Values(
        SecretCase{"compact",
                   R"({"v":1,"user_id":"u","refresh_token":)" + T + R"(,"updated_at":9})", true, 9},
        SecretCase{"without_updated_at", R"({"v":1,"user_id":"u","refresh_token":)" + T + "}",
                   true},
        SecretCase{"extra_member", R"({"v":1,"user_id":"u","x":{},"refresh_token":)" + T + "}",
                   true},
        SecretCase{"array_of_three", R"([1,"u",)" + T + "]", true},
        SecretCase{"array_of_two", R"([1,"u"])", false},
        SecretCase{"version_2", R"({"v":2,"user_id":"u","refresh_token":)" + T + "}", false},
        SecretCase{"version_as_string", R"({"v":"1","user_id":"u","refresh_token":)" + T + "}",
                   false},
        SecretCase{"version_with_fraction", R"({"v":1.0,"user_id":"u","refresh_token":)" + T + "}",
                   false},
        SecretCase{"user_id_twice",
                   R"({"v":1,"user_id":"u","user_id":"w","refresh_token":)" + T + "}", false},
        SecretCase{"user_id_with_dot", R"({"v":1,"user_id":"u.x","refresh_token":)" + T + "}",
                   false},
        SecretCase{"short_token", R"({"v":1,"user_id":"u","refresh_token":"short"})", false},
        SecretCase{"not_utf8", "\xFF\xFE{}", false}, SecretCase{"empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A process that never reached the bus: its first connection attempt is what fails.
TEST(VaultWithoutBus, IsUnavailable) {
    keyring_test::require_private_keyring();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The three results are taken separately before they are combined, so each operation runs even
    // when an earlier one gives the wrong answer. The changed address ends with the child.
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/dead-bus", 1);
            SharedVault vault = open_shared_vault(APP, "/nonexistent/folder");
            bool unavailable = load_shared_record(vault).kind == Kind::VaultUnavailable;
            bool store_failed = !store_shared_record(vault, "x");
            bool delete_failed = !delete_shared_record(vault);
            std::_Exit(unavailable && store_failed && delete_failed ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace shared_signin

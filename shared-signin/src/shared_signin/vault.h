// The shared vault: the one keyring item holding the shared record, with the runtime folder,
// the lock wait and the sign-on client every sign-in operation needs. Opened afresh by each
// operation and dropped when it ends; it takes no lock itself.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "shared_signin/net/sso_client.h"
#include "shared_signin/record.h"
#include "shared_signin/settings.h"

namespace shared_signin {

struct SharedVault {
    std::string keyring_service;  // tests may point this at an item of their own
    std::string keyring_user;
    std::filesystem::path runtime_folder;
    std::chrono::milliseconds lock_wait;
    SsoClient client;
};

struct KeyringIds {
    std::string service;
    std::string user;
};

// The keyring item's service (the application's) and user "shared".
KeyringIds shared_keyring_ids(const Settings& settings);

// A vault on `folder`, else on signin_runtime_dir(); lock wait 3 s; the sign-on client of the
// platform's origin. Cannot fail.
SharedVault open_shared_vault(const Settings& settings,
                              std::optional<std::filesystem::path> folder = {});

// Found: a valid record. NoRecord: no item, or its secret is unreadable or breaks a rule
// (the item is left as it is). VaultUnavailable: the Secret Service could not be reached,
// the item's collection stayed locked, or the secret could not be read.
struct RecordLookup {
    enum class Kind { Found, NoRecord, VaultUnavailable };
    Kind kind = Kind::NoRecord;
    std::optional<SharedRecord> record;  // set only when Found
};

RecordLookup load_shared_record(const SharedVault& vault);

// Sets the item's secret to `text`, creating the item in the default collection when missing.
base::Status store_shared_record(const SharedVault& vault, std::string_view text);

// Removes the item; a missing item is success.
base::Status delete_shared_record(const SharedVault& vault);

}  // namespace shared_signin

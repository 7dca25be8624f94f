// Signing out everywhere: the platform ends the sign-in, the keyring item goes, and the
// sign-out marker moves forward so every running shell of the user drops its web session.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "shared_signin/vault.h"

namespace shared_signin {

// Busy: the device lock could not be taken (either lock failure), or the marker could not be
// written (the runtime folder's failures are all "busy"). NoVault: the keyring could not be
// read, or the item could not be deleted.
enum class SignOutError : std::uint8_t { Busy, NoVault };

// "busy", "no-vault".
std::string_view sign_out_error_word(SignOutError error);

// Under the device lock: reads the record, asks the platform to log out everywhere when one
// was found (its outcome ignored), deletes the item (also an unreadable one) and advances the
// marker. True when a valid record existed; Busy when the marker could not be written (the
// item is gone by then). Blocking.
std::expected<bool, SignOutError> sign_out_everywhere(SharedVault& vault);

// Writes the greater of now and the old marker + 1 to folder/"signed-out-at", through a new
// file renamed into place. False when it could not (a full disk, a folder not this user's
// own); the marker is then left as it was.
bool write_signed_out_at(const std::filesystem::path& folder);

// The forget commands' blocking work: signs out everywhere with a vault on `folder` and logs
// "forget: record removed", "forget: no record" or "forget: " + the word, which is the failure.
std::expected<bool, std::string> signin_forget_task(const Settings& settings,
                                                    const std::filesystem::path& folder);

}  // namespace shared_signin

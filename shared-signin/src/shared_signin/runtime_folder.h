// The runtime folder where the shells of one user meet (where it is, making and trusting it),
// whether they share a sign-in at all, and their clock.
#pragma once

#include <cstdint>
#include <filesystem>

namespace shared_signin {

// The switch: off only when MOVRI_SHARED_SIGNIN, trimmed of white space, is exactly "0".
// Read afresh on every call.
bool shared_signin_enabled();

// The per-user runtime folder: MOVRI_SIGNIN_DIR when set and not empty, else
// "movri-signin-" + 8 hex digits of HOME's hash inside XDG_RUNTIME_DIR, else inside TMPDIR
// (also when empty: the bare name), else /tmp. Computed afresh; nothing is created.
std::filesystem::path signin_runtime_dir();

// Milliseconds since the Unix epoch by the wall clock; 0 for a clock set before it.
std::int64_t now_millis();

// Creates the folder and its missing parents with mode 0777 before the umask. An existing
// folder is fine; false on any other failure.
bool make_folders(const std::filesystem::path& folder);

// The folder is a real directory (not a symbolic link) owned by this user. The name can lie
// in the shared temporary folder, where another local user could have made it first.
bool folder_is_ours(const std::filesystem::path& folder);

}  // namespace shared_signin

// The sign-out marker "signed-out-at": the time of the latest sign-out everywhere.
#pragma once

#include <cstdint>
#include <filesystem>

namespace shared_signin {

// The marker's value (a signed decimal, white space around it allowed); 0 when the file is
// missing, not a regular file, unreadable or malformed, or the folder is not this user's own
// directory. Never blocks on what lies under the name.
std::int64_t read_signed_out_at(const std::filesystem::path& folder);

}  // namespace shared_signin

// Creating and trusting the runtime folder; shared by the lock and the marker.
#pragma once

#include <filesystem>

namespace signin {

// Creates the folder and its missing parents with mode 0777 before the umask. An existing
// folder is fine; false on any other failure.
bool make_folders(const std::filesystem::path& folder);

// The folder is a real directory (not a symbolic link) owned by this user. The name can lie
// in the shared temporary folder, where another local user could have made it first.
bool folder_is_ours(const std::filesystem::path& folder);

}  // namespace signin

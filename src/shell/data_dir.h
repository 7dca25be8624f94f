// Where the web views keep cookies, storage and caches, and who may read them.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace shell {

// The data folder for `identifier`: inside `xdg_data_home` when that begins with "/", else
// inside ".local/share" of `home`; none when neither gives a folder.
std::optional<std::string> webview_data_dir(std::optional<std::string_view> xdg_data_home,
                                            std::optional<std::string_view> home,
                                            std::string_view identifier);

// The cache folder for `identifier` by the same rule: `xdg_cache_home`, else ".cache" of `home`.
std::optional<std::string> webview_cache_dir(std::optional<std::string_view> xdg_cache_home,
                                             std::optional<std::string_view> home,
                                             std::string_view identifier);

// The web views' two folders, absolute paths: every store WebKit keeps goes below them.
struct WebviewFolders {
    std::string data, cache;
};

// The same rules over this process's environment (HOME, else the password database), each
// folder created with its parents and open to the user alone (an earlier one of ours is closed
// up to 0700); none when no home folder is known.
base::Result<std::optional<WebviewFolders>> prepare_webview_folders(std::string_view identifier);

// Narrows the process's umask to 077, once, before WebKit starts its processes: they inherit
// it, so every file they write (cookies, storage, caches) is the user's alone.
void keep_webkit_files_private();

// The umask the process had before keep_webkit_files_private, which the program's own children
// are given back; none while it was never narrowed.
std::optional<mode_t> user_umask();

}  // namespace shell

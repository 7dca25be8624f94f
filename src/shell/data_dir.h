// Where the web views keep cookies and storage.
#pragma once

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

// The same rule over this process's environment (HOME, else the password database), with the
// folder created with its parents; none when no home folder is known.
base::Result<std::optional<std::string>> prepare_webview_data_dir(std::string_view identifier);

}  // namespace shell

// The application context the shell starts from, built once from constants.
#pragma once

#include <span>
#include <string_view>

#include "shell/assets.h"
#include "shell/context.h"

namespace context {

// Configuration, identity, default window icon, the access table for the program's own command
// names, the given assets and the global page-API scripts. Never fails: a built-in value that does
// not parse is an internal fault and ends the process with the parser's error on the standard error
// stream.
shell::AppContext build_app_context(shell::AssetTable assets,
                                    std::span<const std::string_view> own_commands);

// The front end compiled into the program: "/index.html", no policy hashes.
shell::AssetTable embedded_asset_table();

}  // namespace context

// The program's access table: the permission groups, the 112 admitted command keys with their
// four grants each, no denied keys, and the own-permission flag.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/access.h"

namespace context {

// Window labels every grant admits, in order.
std::span<const std::string_view> grant_window_patterns();

// Constructor texts of the three remote origins, in grant order: the application host, the
// other product's host, any subdomain of the platform's domain.
std::vector<std::string> remote_origin_texts();

// The four grants of every key: local, then the three remote origins, each for the window
// patterns above. Fails with the pattern's text and the parser's error.
base::Result<std::vector<shell::AccessGrant>> build_grants();

// The admitted command keys as the table writes them, own names first, then by group.
std::vector<std::string> allowed_command_keys();

// The whole table; fails only when a built-in pattern does not compile.
base::Result<shell::AccessTable> build_access_table();

}  // namespace context

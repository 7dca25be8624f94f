// The program's access table, resolved once at start-up from the permission model: the program's
// capability over the permission groups gives the 112 admitted command keys with their four
// grants each, no denied keys, and the own-permission flag.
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

// The whole table for the program's own command names; fails only when a built-in permission
// does not resolve or a built-in pattern does not compile.
base::Result<shell::AccessTable> build_access_table(std::span<const std::string_view> own_commands);

}  // namespace context

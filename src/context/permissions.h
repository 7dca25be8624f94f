// The permission groups of the access table: the program's own group, the umbrella "core" and
// the nine groups of the shell's commands: the core groups from the constant tables in
// permissions.cpp, the own group from the names the program hands in.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "shell/access.h"

namespace context {

// The key of the program's own group; bare permission names are looked up in it.
inline constexpr std::string_view APP_GROUP = "__app-acl__";
// Prefix of the shell's group keys ("core:window"); the part after it is the group name.
inline constexpr std::string_view CORE_GROUP_PREFIX = "core:";
inline constexpr std::string_view DEFAULT_SET = "default";

// "allow-" or "deny-" followed by the command with every "_" replaced by "-".
std::string rule_identifier(std::string_view prefix, std::string_view command);

// The eleven groups under their keys; the own group has an "allow-" and a "deny-" rule for each
// of `own_commands` and no default set.
std::map<std::string, shell::PermissionGroup> build_permission_groups(
    std::span<const std::string_view> own_commands);

}  // namespace context

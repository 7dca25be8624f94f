// The application's one capability and the rule by which it resolves into allowed and denied
// command keys with their grants over the permission groups.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/access.h"

namespace context {

struct CapabilityRecord {
    std::vector<std::string> windows;         // window-label patterns
    std::vector<std::string> webviews;        // web-view-label patterns
    bool local = false;                       // grants the application's own pages
    std::vector<std::string> remote_origins;  // URL-pattern constructor texts
    std::vector<std::string> permissions;     // rule or set names, "group:identifier" or bare
};

// The capability this program declares: its own commands' "allow-" rules in the given order, then
// the core default set, for the grant windows and origins of the access table.
CapabilityRecord app_capability(std::span<const std::string_view> own_commands);

using CommandGrants = std::map<std::string, std::vector<shell::AccessGrant>, std::less<>>;

struct ResolvedCommands {
    CommandGrants allowed;
    CommandGrants denied;
};

// Expands the capability's permissions into commands, the commands into keys, and gives every
// key the capability's grants. Fails for a name that finds no rule or set, a command of a group
// that has no key form, or a pattern that does not compile.
base::Result<ResolvedCommands> resolve_capability(
    const CapabilityRecord& capability,
    const std::map<std::string, shell::PermissionGroup>& groups);

}  // namespace context

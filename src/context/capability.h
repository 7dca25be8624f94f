// The application's one capability and the rule by which it resolves into allowed and denied
// command keys with their grants over the permission groups.
#pragma once

#include <map>
#include <string>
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

// The capability this program declares.
CapabilityRecord app_capability();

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

/*
 * Turns the program's capability, a list of permission names plus windows and origins, into maps
 * from command key to access grants. Names are first expanded through the permission groups into
 * (group, command) pairs; then one list of grants is compiled, and every pair becomes a key
 * holding that list. The first error stops the work and is returned as text, with no partial
 * result.
 */
#include "context/capability.h"

#include "context/access_table.h"
#include "context/permissions.h"

namespace context {

namespace {

using Groups = std::map<std::string, shell::PermissionGroup>;

// Sets name sets; a loop among them would never end, and no real nesting goes this deep.
constexpr int MAX_DEPTH = 16;

struct Reached {
    std::vector<std::pair<std::string, std::string>> allowed, denied;  // (group key, command)
};

// Follows one name down to its commands and appends them to `out`. "core:default" is split at its
// last colon into group "core" and id "default"; a name without a colon is looked up in
// `context_group`. After a failure `out` keeps what was already added, so the caller must discard
// it.
base::Status expand(std::string_view name, std::string_view context_group, const Groups& groups,
                    int depth, Reached& out) {
    // The top-level call has depth 0, so names down to depth 16 are expanded and depth 17 fails.
    if (depth > MAX_DEPTH)
        return base::fail("permission sets nest too deep at " + std::string(name));
    // Identifiers hold no ":", so whatever stands before the last one is the group key.
    const auto colon = name.rfind(':');
    const std::string group_key(colon == std::string_view::npos ? context_group
                                                                : name.substr(0, colon));
    const std::string_view id = colon == std::string_view::npos ? name : name.substr(colon + 1);
    const auto group = groups.find(group_key);
    if (group == groups.end()) return base::fail("no permission group " + group_key);

    const shell::PermissionSet* set = nullptr;
    // Sets are tried before rules, so a set hides a rule with the same id in its group.
    if (id == DEFAULT_SET && group->second.default_set) {
        set = &*group->second.default_set;
    } else if (auto s = group->second.sets.find(std::string(id)); s != group->second.sets.end()) {
        set = &s->second;
    }
    if (set != nullptr) {
        for (const std::string& member : set->permissions) {
            // The set's own group becomes the context, so a bare member name refers to that group
            // and not to the one the set was named from.
            if (auto st = expand(member, group_key, groups, depth + 1, out); !st) return st;
        }
        return {};
    }
    const auto rule = group->second.rules.find(std::string(id));
    if (rule == group->second.rules.end()) return base::fail("no permission " + std::string(name));
    for (const std::string& c : rule->second.commands_allowed)
        out.allowed.emplace_back(group_key, c);
    for (const std::string& c : rule->second.commands_denied)
        out.denied.emplace_back(group_key, c);
    return {};
}

// A command of the program's own group keeps its bare name as key. For a core group, the part
// after the prefix goes between "plugin:" and "|". Any other group is an error.
base::Result<std::string> command_key(std::string_view group_key, std::string_view command) {
    if (group_key == APP_GROUP) return std::string(command);
    if (group_key.starts_with(CORE_GROUP_PREFIX)) {
        return "plugin:" + std::string(group_key.substr(CORE_GROUP_PREFIX.size())) + "|" +
               std::string(command);
    }
    return base::fail("commands of group " + std::string(group_key) + " have no key");
}

base::Result<std::vector<shell::LabelPattern>> compile_labels(
    const std::vector<std::string>& texts) {
    std::vector<shell::LabelPattern> patterns;
    for (const std::string& text : texts) {
        auto p = shell::LabelPattern::compile(text);
        if (!p) return base::fail("label pattern \"" + text + "\": " + p.error());
        patterns.push_back(std::move(*p));
    }
    return patterns;
}

// The local grant comes first, if there is one, followed by the remote origins in the order of
// their texts. Each grant gets its own copy of the same window and webview patterns.
base::Result<std::vector<shell::AccessGrant>> capability_grants(const CapabilityRecord& cap) {
    auto windows = compile_labels(cap.windows);
    if (!windows) return base::fail(std::move(windows.error()));
    auto webviews = compile_labels(cap.webviews);
    if (!webviews) return base::fail(std::move(webviews.error()));
    std::vector<shell::AccessGrant> grants;
    if (cap.local) grants.push_back({shell::LocalOrigin{}, *windows, *webviews, std::nullopt});
    for (const std::string& text : cap.remote_origins) {
        auto origin = shell::compile_remote_origin(text);
        if (!origin) return base::fail("remote origin \"" + text + "\": " + origin.error());
        grants.push_back({std::move(*origin), *windows, *webviews, std::nullopt});
    }
    return grants;
}

// All keys of one call receive the same grants, so it makes no difference which of two duplicates
// is inserted first.
base::Status insert_keys(const std::vector<std::pair<std::string, std::string>>& commands,
                         const std::vector<shell::AccessGrant>& grants, CommandGrants& into) {
    for (const auto& [group, command] : commands) {
        auto key = command_key(group, command);
        if (!key) return base::fail(std::move(key.error()));
        into.try_emplace(std::move(*key), grants);  // a command reached twice stays one key
    }
    return {};
}

}  // namespace

CapabilityRecord app_capability(std::span<const std::string_view> own_commands) {
    CapabilityRecord cap;
    for (std::string_view w : grant_window_patterns())
        cap.windows.emplace_back(w);
    cap.local = true;
    cap.remote_origins = remote_origin_texts();
    // Each name built here needs a rule in the groups given to resolve_capability; a single
    // missing one makes the whole resolution fail.
    for (std::string_view command : own_commands)
        cap.permissions.push_back(rule_identifier("allow-", command));
    cap.permissions.push_back("core:default");
    return cap;
}

base::Result<ResolvedCommands> resolve_capability(const CapabilityRecord& capability,
                                                  const Groups& groups) {
    Reached reached;
    for (const std::string& name : capability.permissions) {
        if (auto st = expand(name, APP_GROUP, groups, 0, reached); !st) {
            return base::fail(std::move(st.error()));
        }
    }
    auto grants = capability_grants(capability);
    if (!grants) return base::fail(std::move(grants.error()));
    ResolvedCommands resolved;
    if (auto st = insert_keys(reached.allowed, *grants, resolved.allowed); !st) {
        return base::fail(std::move(st.error()));
    }
    // Denied commands are not taken out of the allowed map. A command reached both ways appears in
    // both, and whoever uses the table has to weigh them.
    if (auto st = insert_keys(reached.denied, *grants, resolved.denied); !st) {
        return base::fail(std::move(st.error()));
    }
    return resolved;
}

}  // namespace context

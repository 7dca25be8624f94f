// The permission groups and the allowed-command table built for the program's own commands,
// checked against the documented table written out here, and the resolution of capabilities.
#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "context/access_table.h"
#include "context/capability.h"
#include "context/permissions.h"
#include "desktop/dispatch.h"

namespace {

using shell::AccessGrant;
using shell::AccessTable;
using shell::PermissionGroup;

// Builds the table once, on first use, and shares it with the tests in this file, so they must
// only read it. If the build fails, the check inside records a failure and an empty table takes
// its place; a later groups.at(...) or allowed.at(...) then throws std::out_of_range instead of
// reading made-up data.
const AccessTable& table() {
    static const AccessTable t = [] {
        auto built = context::build_access_table(desktop::own_command_names());
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda
        // has to return a table. The streamed built.error() is evaluated only when the check
        // fails, so it is not read from a successful result.
        EXPECT_TRUE(built.has_value()) << built.error();
        return built ? std::move(*built) : AccessTable{};
    }();
    return t;
}

// Copies the keys out in the map's own iteration order. Comparing the result with a written-out
// vector therefore checks the order of the keys as well as which ones are there.
std::vector<std::string> keys_of(const auto& map) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : map)
        keys.push_back(k);
    return keys;
}

// The names arrive by value, so the caller's list keeps its bare names while this copy is changed
// and returned. Prefix "plugin:app|" and name "version" give "plugin:app|version".
std::vector<std::string> with_prefix(const std::string& prefix, std::vector<std::string> names) {
    for (auto& n : names)
        n = prefix + n;
    return names;
}

// The 112 keys as the table lists them.
std::vector<std::string> expected_keys() {
    // The program's own 20 commands, whose keys are the bare command names with no prefix. They
    // must stay in step with desktop::own_command_names(), since the table under test is built
    // from that list.
    std::vector<std::string> keys = {
        "movri_app_ready",
        "movri_gate_open",
        "movri_gate_show",
        "movri_open_app_window",
        "movri_open_window",
        "movri_signin_forget",
        "movri_signin_forget_here",
        "movri_signin_mint",
        "movri_signin_share",
        "movri_signin_state",
        "movri_update_begin",
        "movri_update_chunk",
        "movri_update_install",
        "movri_window_ctl",
        "tts_available",
        "tts_speak",
        "tts_stop",
        "zefo_devtools",
        "zefo_private_window",
        "zefo_set_options",
    };
    // The commands that the default sets of the core groups open, 92 in all: 8 app, 4 event, 5
    // image, 22 menu, 8 path, 1 resources, 12 tray, 4 webview and 28 window. With the 20 own keys
    // that makes 112. A command outside its group's default set, such as set_title of window, does
    // not belong here.
    const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
          "shell_version", "supports_multiple_windows", "version"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory"}},
        {"resources", {"close"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
          "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
          "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"webview",
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window",
         {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
          "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
          "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
          "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
          "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
          "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
          "scale_factor",       "scene_identifier",   "theme",           "title"}},
    };
    for (const auto& [group, names] : groups) {
        // The group name loses the "core:" it has among the permission groups: the command popup
        // of core:menu becomes "plugin:menu|popup".
        for (auto& k : with_prefix("plugin:" + group + "|", names))
            keys.push_back(k);
    }
    // The list is not in sorted order, since "zefo_set_options" stands before the first "plugin:"
    // key. Callers sort it before they compare it with the keys of a table.
    return keys;
}

// Key order is byte order: '_' (0x5F) sorts before 'c' (0x63), so the program's own group
// "__app-acl__" comes first, and "core" comes before the longer names that begin with it.
TEST(PermissionGroups, ElevenGroupsInKeyOrder) {
    EXPECT_EQ(keys_of(table().groups),
              (std::vector<std::string>{"__app-acl__", "core", "core:app", "core:event",
                                        "core:image", "core:menu", "core:path", "core:resources",
                                        "core:tray", "core:webview", "core:window"}));
    EXPECT_TRUE(table().own_permissions);
}

// The commands column counts the commands a group knows, while default_members counts those its
// default set opens. The two differ where a default set is narrower: core:window knows 78 commands
// and opens 28. Adding a command changes its row, and for a core group the totals at the end too.
TEST(PermissionGroups, CountsPerGroup) {
    struct Row {
        std::string key;
        std::size_t commands, default_members;  // default_members: npos when there is no set
    };
    // Stands for a group with no default set at all, which is a different state from a default set
    // with no members.
    constexpr auto NONE = std::string::npos;
    const Row rows[] = {
        {"__app-acl__", 20, NONE}, {"core", 0, 9},           {"core:app", 15, 8},
        {"core:event", 4, 4},      {"core:image", 5, 5},     {"core:menu", 22, 22},
        {"core:path", 8, 8},       {"core:resources", 1, 1}, {"core:tray", 12, 12},
        {"core:webview", 18, 4},   {"core:window", 78, 28},
    };
    std::size_t core_rules = 0, core_members = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const PermissionGroup& g = table().groups.at(row.key);
        // Each command yields two rules, one that allows it and one that denies it, so the 4
        // commands of core:event make 8 rules.
        EXPECT_EQ(g.rules.size(), 2 * row.commands);
        if (row.default_members == NONE) {
            EXPECT_FALSE(g.default_set.has_value());
        } else {
            // Fatal, because the lines below dereference the optional set.
            ASSERT_TRUE(g.default_set.has_value());
            EXPECT_EQ(g.default_set->identifier, "default");
            EXPECT_EQ(g.default_set->description, "");
            EXPECT_EQ(g.default_set->permissions.size(), row.default_members);
        }
        EXPECT_TRUE(g.sets.empty());
        EXPECT_FALSE(g.global_scope.has_value());
        // The colon keeps the group "core" itself out of the sums. Its nine members name the
        // default sets of other groups, not commands, and would be added on top of the members
        // they stand for.
        if (row.key.starts_with("core:")) {
            core_rules += g.rules.size();
            core_members += g.default_set->permissions.size();
        }
    }
    // The commands of the nine "core:" groups add up to 15 + 4 + 5 + 22 + 8 + 1 + 12 + 18 + 78 =
    // 163, with two rules for each.
    EXPECT_EQ(core_rules, 326u);
    // The same 92 as the number of "plugin:" keys in expected_keys(), because each member of these
    // default sets opens one command.
    EXPECT_EQ(core_members, 92u);
}

// Every rule: named after its one command, allow- rules first, a deny- twin for each, nothing
// optional set, and every default-set member of a core group an allow- rule of that group.
TEST(PermissionGroups, RuleShape) {
    for (const auto& [key, g] : table().groups) {
        SCOPED_TRACE(key);
        // The rules are visited in identifier order and "allow-" sorts before "deny-", so with
        // complete pairs the first half are the allow rules. In core:event, positions 0 to 3 must
        // allow and 4 to 7 must deny; a missing twin would shift the boundary and show up in the
        // checks below.
        const std::size_t half = g.rules.size() / 2;
        std::size_t i = 0;
        for (const auto& [id, rule] : g.rules) {
            SCOPED_TRACE(id);
            EXPECT_EQ(rule.identifier, id);
            // Identifiers carry dashes where command names have underscores: movri_open_app_window
            // is allowed by "allow-movri-open-app-window".
            EXPECT_EQ(id.find('_'), std::string::npos);
            const bool allow = i++ < half;
            // Picks the list this half must fill and the one it must leave empty, so a single set
            // of checks serves both kinds of rule.
            const auto& named = allow ? rule.commands_allowed : rule.commands_denied;
            const auto& other = allow ? rule.commands_denied : rule.commands_allowed;
            // Fatal, because named[0] is read below to rebuild the identifier and to look up the
            // twin.
            ASSERT_EQ(named.size(), 1u);
            EXPECT_TRUE(other.empty());
            EXPECT_EQ(id, context::rule_identifier(allow ? "allow-" : "deny-", named[0]));
            // Looks up the opposite rule for the same command. As this runs for both halves, an
            // allow rule without its deny rule fails, and so does a deny rule without its allow
            // rule.
            const auto twin =
                g.rules.find(context::rule_identifier(allow ? "deny-" : "allow-", named[0]));
            ASSERT_NE(twin, g.rules.end());
            EXPECT_FALSE(rule.version || rule.description || rule.scope_allowed ||
                         rule.scope_denied || rule.platforms);
        }
        // The program's own group has no default set to dereference, and the members of "core" are
        // full names such as "core:path:default", which are not rules of that group. Both are left
        // out here.
        if (key.starts_with("core:")) {
            for (const std::string& member : g.default_set->permissions) {
                EXPECT_TRUE(member.starts_with("allow-")) << member;
                EXPECT_TRUE(g.rules.contains(member)) << member;
            }
        }
    }
}

// Members are held in a list and not sorted, so these comparisons fix their sequence too: "core"
// begins with path and core:app begins with version. A member of "core" carries its group's name,
// while a member of core:app is a bare rule identifier from its own group.
TEST(PermissionGroups, DefaultSetsKeepTheirMemberOrder) {
    const auto& groups = table().groups;
    EXPECT_EQ(groups.at("core").default_set->permissions,
              (std::vector<std::string>{
                  "core:path:default", "core:event:default", "core:window:default",
                  "core:webview:default", "core:app:default", "core:image:default",
                  "core:resources:default", "core:menu:default", "core:tray:default"}));
    EXPECT_EQ(groups.at("core:app").default_set->permissions,
              (std::vector<std::string>{"allow-version", "allow-name", "allow-shell-version",
                                        "allow-identifier", "allow-bundle-type",
                                        "allow-register-listener", "allow-remove-listener",
                                        "allow-supports-multiple-windows"}));
    EXPECT_EQ(groups.at("core:resources").default_set->permissions,
              std::vector<std::string>{"allow-close"});
    EXPECT_EQ(groups.at("core:webview").default_set->permissions,
              (std::vector<std::string>{"allow-get-all-webviews", "allow-webview-position",
                                        "allow-webview-size", "allow-internal-toggle-devtools"}));
}

// A rule can exist without its command being open. core:window has allow-set-title and core:app
// has allow-app-hide, yet neither plugin:window|set_title nor plugin:app|app_hide is an allowed
// key. The rows with underscores check that only the dashed spelling finds a rule.
TEST(PermissionGroups, RuleLookups) {
    struct Row {
        const char* group;
        const char* id;
        bool exists;
    };
    const Row rows[] = {
        {"__app-acl__", "allow-movri-open-app-window", true},
        {"__app-acl__", "allow-movri_open_app_window", false},
        {"__app-acl__", "allow-tts-available", true},
        {"__app-acl__", "deny-movri-signin-forget-here", true},
        {"__app-acl__", "allow-zefo-private-window", true},
        {"core:app", "allow-app-hide", true},
        {"core:app", "deny-app-hide", true},
        {"core:app", "allow-shell-version", true},
        {"core:window", "allow-set-title", true},
        {"core:window", "allow-set_title", false},
        {"core:window", "allow-close", true},
        {"core:menu", "allow-set-as-windows-menu-for-nsapp", true},
        {"core", "allow-close", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(table().groups.at(row.group).rules.contains(row.id), row.exists)
            << row.group << " " << row.id;
    }
    // Pairs with the allow-app-hide row above: the rule is there, but the default set does not
    // name it, so "core:default" does not reach it.
    const auto& app_default = table().groups.at("core:app").default_set->permissions;
    EXPECT_EQ(std::count(app_default.begin(), app_default.end(), "allow-app-hide"), 0);
}

TEST(AllowedCommands, TheListedKeysAndNoOthers) {
    std::vector<std::string> expected = expected_keys();
    // Checks the written-out list itself, 20 own keys and 92 plugin keys, before it is used to
    // judge the table. A key dropped from the list by accident is reported here as a wrong count.
    ASSERT_EQ(expected.size(), 112u);
    std::sort(expected.begin(), expected.end());
    // Byte order: own "movri_" keys, then "plugin:" keys, then "tts_" and "zefo_".
    EXPECT_EQ(keys_of(table().allowed), expected);
    // The capability asks for no deny rule, so although each command has one, none of them may
    // reach the denied keys.
    EXPECT_TRUE(table().denied.empty());
}

// The own keys and the own group's rules are the names the program hands in, and only those.
TEST(AllowedCommands, OwnKeysAreTheNamesHandedIn) {
    struct Row {
        std::vector<std::string_view> own;
        std::vector<std::string> own_keys, own_rules;
    };
    // The empty row shows that the core commands do not depend on the own names. The last row
    // hands in "tts_stop" before "b" and expects both the keys and the rules back in sorted order.
    const Row rows[] = {
        {{}, {}, {}},
        {{"x_y"}, {"x_y"}, {"allow-x-y", "deny-x-y"}},
        {{"tts_stop", "b"},
         {"b", "tts_stop"},
         {"allow-b", "allow-tts-stop", "deny-b", "deny-tts-stop"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.own.size());
        const auto built = context::build_access_table(row.own);
        ASSERT_TRUE(built.has_value()) << built.error();
        std::vector<std::string> own_keys;
        for (const auto& [key, grants] : built->allowed) {
            // The "plugin:" prefix is what separates the core commands from the program's own in
            // the flat list of keys.
            if (!key.starts_with("plugin:")) own_keys.push_back(key);
        }
        EXPECT_EQ(own_keys, row.own_keys);
        // The 92 core keys are there whatever is handed in, so two own names give 94 keys.
        EXPECT_EQ(built->allowed.size(), 92u + row.own_keys.size());
        // The lookup with at() also requires the own group to exist when no own names were given;
        // its rules are then empty.
        EXPECT_EQ(keys_of(built->groups.at("__app-acl__").rules), row.own_rules);
        EXPECT_TRUE(built->own_permissions);
    }
}

// Keys are matched whole and byte for byte. The list holds near misses of real keys: another case,
// a trailing space, a dashed spelling, a missing or doubled part, and permission identifiers used
// as if they were command keys.
TEST(AllowedCommands, KeysThatMustNotExist) {
    const char* absent[] = {
        "plugin:window|set_title",  // outside the default set
        "plugin:webview|create_webview_window",
        "plugin:app|app_hide",
        "plugin:app|default_window_icon",
        "plugin:core:window|title",   // group key kept after the prefix
        "window|title",               // no prefix
        "title",                      // bare command name
        "plugin:window|title|extra",  // a further "|"
        "plugin:window",
        "plugin:window|",
        "movri-app-ready",  // dashed own name
        "tts-speak",
        "allow-tts-speak",  // permission identifiers
        "allow-movri-window-ctl",
        "allow-title",
        "core:window:allow-title",
        "core:default",
        "TTS_SPEAK",  // case variants
        "Tts_speak",
        "plugin:Window|title",
        "plugin:window|Title",
        "PLUGIN:window|title",
        "",
        "tts_speak ",
    };
    for (const char* key : absent) {
        EXPECT_FALSE(table().allowed.contains(key)) << key;
    }
}

// Fixes the position of each grant: 0 is local, 1 is app.movri.io, 2 is zefo.movri.io and 3 is the
// wildcard host. The admission tests name grants by these positions, so a change of order here
// changes their expected values as well.
TEST(AllowedCommands, FourGrantsForEveryKey) {
    const std::vector<std::string> windows = {"main", "movri-battle-*", "private-*"};
    const std::vector<std::string> remotes = {"https://app.movri.io", "https://zefo.movri.io",
                                              "https://*.movri.io"};
    for (const auto& [key, grants] : table().allowed) {
        SCOPED_TRACE(key);
        ASSERT_EQ(grants.size(), 4u);
        EXPECT_TRUE(std::holds_alternative<shell::LocalOrigin>(grants[0].origin));
        for (std::size_t i = 0; i < grants.size(); ++i) {
            std::vector<std::string> labels;
            for (const auto& p : grants[i].windows)
                labels.push_back(p.text());
            EXPECT_EQ(labels, windows);
            // With no web-view patterns in a grant, the label of the window is the only label that
            // can admit a call.
            EXPECT_TRUE(grants[i].webviews.empty());
            EXPECT_FALSE(grants[i].scope.has_value());
            // Position 0 is the local grant and has no remote address, which is why the remote
            // texts are looked up with i - 1.
            if (i == 0) continue;
            const auto* remote = std::get_if<shell::RemoteOrigin>(&grants[i].origin);
            ASSERT_NE(remote, nullptr);
            EXPECT_EQ(remote->text, remotes[i - 1]);
            ASSERT_NE(remote->pattern, nullptr);
        }
    }
}

// The compiled remote patterns: host as written, no port (so the default port only), and the
// path, query and fragment widened to "*".
TEST(AllowedCommands, RemotePatternComponents) {
    const auto& grants = table().allowed.at("tts_speak");
    const char* hosts[] = {"app.movri.io", "zefo.movri.io", "*.movri.io"};
    // Starts at 1 because grant 0 holds a LocalOrigin, and std::get for a RemoteOrigin would throw
    // on it.
    for (std::size_t i = 1; i < 4; ++i) {
        const auto& p = *std::get<shell::RemoteOrigin>(grants[i].origin).pattern;
        SCOPED_TRACE(hosts[i - 1]);
        EXPECT_EQ(p.protocol(), "https");
        EXPECT_EQ(p.hostname(), hosts[i - 1]);
        EXPECT_EQ(p.port(), "");
        EXPECT_EQ(p.pathname(), "*");
        EXPECT_EQ(p.search(), "*");
        EXPECT_EQ(p.hash(), "*");
    }
}

// Writes an origin out as text so that two grants can be compared by content. The compiled pattern
// is held through a pointer, and comparing pointers would tell apart two equal patterns that were
// compiled separately. The pointer is dereferenced without a check, so a remote grant must have
// its pattern.
std::string origin_text(const AccessGrant& g) {
    if (std::holds_alternative<shell::LocalOrigin>(g.origin)) return "local";
    const auto& r = std::get<shell::RemoteOrigin>(g.origin);
    const auto& p = *r.pattern;
    return r.text + " -> " + p.protocol() + "|" + p.username() + "|" + p.password() + "|" +
           p.hostname() + "|" + p.port() + "|" + p.pathname() + "|" + p.search() + "|" + p.hash();
}

// One line for each grant, in list order, so comparing two results checks the order of the grants
// too. The local grant of the table reads "local windows: main movri-battle-* private-* webviews:
// no scope".
std::vector<std::string> grant_texts(const std::vector<AccessGrant>& grants) {
    std::vector<std::string> out;
    for (const AccessGrant& g : grants) {
        std::string line = origin_text(g) + " windows:";
        for (const auto& p : g.windows)
            line += " " + p.text();
        line += " webviews:";
        for (const auto& p : g.webviews)
            line += " " + p.text();
        line += g.scope ? " scope:" + g.scope->dump() : " no scope";
        out.push_back(line);
    }
    return out;
}

// The table's own groups resolve the capability again to the documented keys and the same grants.
TEST(Capability, ResolvesToTheListedKeys) {
    // Runs the resolver directly on the groups of the finished table, so the groups that the table
    // publishes must be enough to reach the same keys and grants again.
    const auto resolved = context::resolve_capability(
        context::app_capability(desktop::own_command_names()), table().groups);
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    std::vector<std::string> expected = expected_keys();
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys_of(resolved->allowed), expected);
    EXPECT_TRUE(resolved->denied.empty());
    // Walking the table's keys alone would miss extra keys in the new result; the comparison of
    // the full key list above covers that direction.
    for (const auto& [key, grants] : table().allowed) {
        const auto found = resolved->allowed.find(key);
        ASSERT_NE(found, resolved->allowed.end()) << key;
        EXPECT_EQ(grant_texts(found->second), grant_texts(grants)) << key;
    }
}

TEST(Capability, NamesWhatTheTableSays) {
    const auto cap = context::app_capability(desktop::own_command_names());
    EXPECT_EQ(cap.windows, (std::vector<std::string>{"main", "movri-battle-*", "private-*"}));
    EXPECT_TRUE(cap.webviews.empty());
    EXPECT_TRUE(cap.local);
    EXPECT_EQ(cap.remote_origins,
              (std::vector<std::string>{"https://app.movri.io", "https://zefo.movri.io",
                                        "https://*.movri.io"}));
    // One allow permission for each of the 20 own commands, plus "core:default", which stands for
    // the default sets of the nine core groups.
    ASSERT_EQ(cap.permissions.size(), 21u);
    EXPECT_EQ(cap.permissions.front(), "allow-movri-app-ready");
    EXPECT_EQ(cap.permissions.back(), "core:default");
    for (const auto& name : cap.permissions)
        EXPECT_FALSE(name.starts_with("deny-")) << name;
}

// The resolution over hand-made groups: deny rules land among the denied keys, a name that
// finds nothing and a set that names itself fail instead of resolving to something.
TEST(Capability, ResolutionRules) {
    std::map<std::string, PermissionGroup> groups;
    // Makes a rule for one command and pairs it with its identifier, ready for insertion into a
    // map. The flag decides whether the command goes into the allowed or the denied list; the
    // other list stays empty.
    auto rule = [](std::string id, std::string cmd, bool allow) {
        shell::PermissionRule r;
        r.identifier = id;
        (allow ? r.commands_allowed : r.commands_denied).push_back(cmd);
        return std::pair{id, r};
    };
    groups["__app-acl__"].rules.insert(rule("allow-go", "go", true));
    groups["__app-acl__"].rules.insert(rule("deny-stop", "stop", false));
    groups["core:window"].rules.insert(rule("allow-title", "title", true));
    groups["core:window"].default_set = shell::PermissionSet{"default", "", {"allow-title"}};
    // The set names itself as its only member. Following it without noticing the cycle would never
    // end, so the row that asks for it expects an error.
    groups["core:loop"].default_set = shell::PermissionSet{"default", "", {"core:loop:default"}};

    struct Row {
        std::vector<std::string> permissions;
        bool ok;
        std::vector<std::string> allowed, denied;
    };
    const Row rows[] = {
        {{"allow-go", "deny-stop"}, true, {"go"}, {"stop"}},
        {{"core:window:default", "core:window:allow-title"}, true, {"plugin:window|title"}, {}},
        {{"allow-title"}, false, {}, {}},  // bare names belong to the program's own group
        {{"core:window:allow-close"}, false, {}, {}},
        {{"core:nothing:default"}, false, {}, {}},
        {{"core:loop:default"}, false, {}, {}},
    };
    for (const Row& row : rows) {
        context::CapabilityRecord cap;
        cap.windows = {"main"};
        cap.local = true;
        cap.permissions = row.permissions;
        const auto resolved = context::resolve_capability(cap, groups);
        // Names the first permission of the row in a failure message, which is why each row needs
        // at least one.
        SCOPED_TRACE(row.permissions.front());
        ASSERT_EQ(resolved.has_value(), row.ok) << (resolved ? "" : resolved.error());
        if (!row.ok) continue;
        EXPECT_EQ(keys_of(resolved->allowed), row.allowed);
        EXPECT_EQ(keys_of(resolved->denied), row.denied);
        // The second row reaches allow-title twice, through the default set and by its own name,
        // and still expects one grant: a repeated permission must not repeat the grant.
        EXPECT_EQ(resolved->allowed.begin()->second.size(), 1u);  // local only, no remotes
    }
}

}  // namespace

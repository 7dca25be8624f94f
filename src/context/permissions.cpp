#include "context/permissions.h"

namespace context {

namespace {

using Names = std::span<const std::string_view>;

// One group of the shell's commands; each command gets an "allow-" and a "deny-" rule. Its
// default set holds the "allow-" rules of `default_commands` in that order, then the permissions
// named in `default_members`; `other_commands` are the group's commands outside the set.
struct GroupTable {
    std::string_view key;
    Names default_commands;
    Names other_commands;
    Names default_members;
};

constexpr std::string_view CORE_DEFAULT_MEMBERS[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

constexpr std::string_view APP_DEFAULT[] = {
    "version",         "name",
    "shell_version",   "identifier",
    "bundle_type",     "register_listener",
    "remove_listener", "supports_multiple_windows",
};

constexpr std::string_view APP_OTHERS[] = {
    "app_hide",          "app_show",      "default_window_icon", "fetch_data_store_identifiers",
    "remove_data_store", "set_app_theme", "set_dock_visibility",
};

constexpr std::string_view EVENT_DEFAULT[] = {"listen", "unlisten", "emit", "emit_to"};

constexpr std::string_view IMAGE_DEFAULT[] = {"new", "from_bytes", "from_path", "rgba", "size"};

constexpr std::string_view MENU_DEFAULT[] = {
    "new",
    "append",
    "prepend",
    "insert",
    "remove",
    "remove_at",
    "items",
    "get",
    "popup",
    "create_default",
    "set_as_app_menu",
    "set_as_window_menu",
    "text",
    "set_text",
    "is_enabled",
    "set_enabled",
    "set_accelerator",
    "set_as_windows_menu_for_nsapp",
    "set_as_help_menu_for_nsapp",
    "is_checked",
    "set_checked",
    "set_icon",
};

constexpr std::string_view PATH_DEFAULT[] = {
    "resolve_directory", "resolve", "normalize", "join",
    "dirname",           "extname", "basename",  "is_absolute",
};

constexpr std::string_view RESOURCES_DEFAULT[] = {"close"};

constexpr std::string_view TRAY_DEFAULT[] = {
    "new",
    "get_by_id",
    "remove_by_id",
    "set_icon",
    "set_menu",
    "set_tooltip",
    "set_title",
    "set_visible",
    "set_temp_dir_path",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_show_menu_on_left_click",
};

constexpr std::string_view WEBVIEW_DEFAULT[] = {
    "get_all_webviews",
    "webview_position",
    "webview_size",
    "internal_toggle_devtools",
};

constexpr std::string_view WEBVIEW_OTHERS[] = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "print",
    "reparent",
    "set_webview_auto_resize",
    "set_webview_background_color",
    "set_webview_focus",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "webview_close",
    "webview_hide",
    "webview_show",
};

constexpr std::string_view WINDOW_DEFAULT[] = {
    "get_all_windows",    "scale_factor",
    "inner_position",     "outer_position",
    "inner_size",         "outer_size",
    "is_fullscreen",      "is_minimized",
    "is_maximized",       "is_focused",
    "is_decorated",       "is_resizable",
    "is_maximizable",     "is_minimizable",
    "is_closable",        "is_visible",
    "is_enabled",         "title",
    "current_monitor",    "primary_monitor",
    "monitor_from_point", "available_monitors",
    "cursor_position",    "theme",
    "is_always_on_top",   "activity_name",
    "scene_identifier",   "internal_toggle_maximize",
};

constexpr std::string_view WINDOW_OTHERS[] = {
    "center",
    "close",
    "create",
    "destroy",
    "hide",
    "maximize",
    "minimize",
    "request_user_attention",
    "set_always_on_bottom",
    "set_always_on_top",
    "set_background_color",
    "set_badge_count",
    "set_badge_label",
    "set_closable",
    "set_content_protected",
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_decorations",
    "set_effects",
    "set_enabled",
    "set_focus",
    "set_focusable",
    "set_fullscreen",
    "set_icon",
    "set_ignore_cursor_events",
    "set_max_size",
    "set_maximizable",
    "set_min_size",
    "set_minimizable",
    "set_overlay_icon",
    "set_position",
    "set_progress_bar",
    "set_resizable",
    "set_shadow",
    "set_simple_fullscreen",
    "set_size",
    "set_size_constraints",
    "set_skip_taskbar",
    "set_theme",
    "set_title",
    "set_title_bar_style",
    "set_visible_on_all_workspaces",
    "show",
    "start_dragging",
    "start_resize_dragging",
    "toggle_maximize",
    "unmaximize",
    "unminimize",
};

// In key order, as the group map holds them; every one has a default set.
constexpr GroupTable CORE_GROUPS[] = {
    {"core", {}, {}, CORE_DEFAULT_MEMBERS},
    {"core:app", APP_DEFAULT, APP_OTHERS, {}},
    {"core:event", EVENT_DEFAULT, {}, {}},
    {"core:image", IMAGE_DEFAULT, {}, {}},
    {"core:menu", MENU_DEFAULT, {}, {}},
    {"core:path", PATH_DEFAULT, {}, {}},
    {"core:resources", RESOURCES_DEFAULT, {}, {}},
    {"core:tray", TRAY_DEFAULT, {}, {}},
    {"core:webview", WEBVIEW_DEFAULT, WEBVIEW_OTHERS, {}},
    {"core:window", WINDOW_DEFAULT, WINDOW_OTHERS, {}},
};

shell::PermissionRule make_rule(std::string identifier, std::string_view command, bool allow) {
    shell::PermissionRule rule;
    rule.identifier = std::move(identifier);
    (allow ? rule.commands_allowed : rule.commands_denied).emplace_back(command);
    return rule;
}

void add_rules(shell::PermissionGroup& group, Names commands) {
    for (std::string_view command : commands) {
        for (bool allow : {true, false}) {
            std::string id = rule_identifier(allow ? "allow-" : "deny-", command);
            group.rules.insert_or_assign(id, make_rule(id, command, allow));
        }
    }
}

}  // namespace

std::string rule_identifier(std::string_view prefix, std::string_view command) {
    std::string id(prefix);
    for (char c : command)
        id += c == '_' ? '-' : c;
    return id;
}

std::map<std::string, shell::PermissionGroup> build_permission_groups(
    std::span<const std::string_view> own_commands) {
    std::map<std::string, shell::PermissionGroup> groups;
    add_rules(groups[std::string(APP_GROUP)], own_commands);
    for (const GroupTable& table : CORE_GROUPS) {
        shell::PermissionGroup group;
        add_rules(group, table.default_commands);
        add_rules(group, table.other_commands);
        shell::PermissionSet set{std::string(DEFAULT_SET), "", {}};
        for (std::string_view command : table.default_commands)
            set.permissions.push_back(rule_identifier("allow-", command));
        for (std::string_view member : table.default_members)
            set.permissions.emplace_back(member);
        group.default_set = std::move(set);
        groups.insert_or_assign(std::string(table.key), std::move(group));
    }
    return groups;
}

}  // namespace context

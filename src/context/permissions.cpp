#include "context/permissions.h"

#include <array>

namespace context {

namespace {

using Names = std::span<const std::string_view>;

// One group: its commands (each gets an "allow-" and a "deny-" rule) and its default set, whose
// members are either the "allow-" rules of some of its commands or other permissions by name.
struct GroupTable {
    std::string_view key;
    Names commands;
    bool has_default_set;
    Names default_commands;
    Names default_members;
};

constexpr std::string_view OWN_COMMANDS[] = {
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

constexpr std::string_view CORE_DEFAULT_MEMBERS[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

constexpr std::string_view APP_COMMANDS[] = {
    "app_hide",
    "app_show",
    "bundle_type",
    "default_window_icon",
    "fetch_data_store_identifiers",
    "identifier",
    "name",
    "register_listener",
    "remove_data_store",
    "remove_listener",
    "set_app_theme",
    "set_dock_visibility",
    "shell_version",
    "supports_multiple_windows",
    "version",
};
constexpr std::string_view APP_DEFAULT[] = {
    "version",         "name",
    "shell_version",   "identifier",
    "bundle_type",     "register_listener",
    "remove_listener", "supports_multiple_windows",
};

constexpr std::string_view EVENT_COMMANDS[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view EVENT_DEFAULT[] = {"listen", "unlisten", "emit", "emit_to"};

constexpr std::string_view IMAGE_COMMANDS[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view IMAGE_DEFAULT[] = {"new", "from_bytes", "from_path", "rgba", "size"};

constexpr std::string_view MENU_COMMANDS[] = {
    "append",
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
    "text",
};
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

constexpr std::string_view PATH_COMMANDS[] = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory",
};
constexpr std::string_view PATH_DEFAULT[] = {
    "resolve_directory", "resolve", "normalize", "join",
    "dirname",           "extname", "basename",  "is_absolute",
};

constexpr std::string_view RESOURCES_COMMANDS[] = {"close"};

constexpr std::string_view TRAY_COMMANDS[] = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};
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

constexpr std::string_view WEBVIEW_COMMANDS[] = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "get_all_webviews",
    "internal_toggle_devtools",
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
    "webview_position",
    "webview_show",
    "webview_size",
};
constexpr std::string_view WEBVIEW_DEFAULT[] = {
    "get_all_webviews",
    "webview_position",
    "webview_size",
    "internal_toggle_devtools",
};

constexpr std::string_view WINDOW_COMMANDS[] = {
    "activity_name",
    "available_monitors",
    "center",
    "close",
    "create",
    "current_monitor",
    "cursor_position",
    "destroy",
    "get_all_windows",
    "hide",
    "inner_position",
    "inner_size",
    "internal_toggle_maximize",
    "is_always_on_top",
    "is_closable",
    "is_decorated",
    "is_enabled",
    "is_focused",
    "is_fullscreen",
    "is_maximizable",
    "is_maximized",
    "is_minimizable",
    "is_minimized",
    "is_resizable",
    "is_visible",
    "maximize",
    "minimize",
    "monitor_from_point",
    "outer_position",
    "outer_size",
    "primary_monitor",
    "request_user_attention",
    "scale_factor",
    "scene_identifier",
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
    "theme",
    "title",
    "toggle_maximize",
    "unmaximize",
    "unminimize",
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

// In key order, as the group map holds them.
constexpr GroupTable GROUPS[] = {
    {APP_GROUP, OWN_COMMANDS, false, {}, {}},
    {"core", {}, true, {}, CORE_DEFAULT_MEMBERS},
    {"core:app", APP_COMMANDS, true, APP_DEFAULT, {}},
    {"core:event", EVENT_COMMANDS, true, EVENT_DEFAULT, {}},
    {"core:image", IMAGE_COMMANDS, true, IMAGE_DEFAULT, {}},
    {"core:menu", MENU_COMMANDS, true, MENU_DEFAULT, {}},
    {"core:path", PATH_COMMANDS, true, PATH_DEFAULT, {}},
    {"core:resources", RESOURCES_COMMANDS, true, RESOURCES_COMMANDS, {}},
    {"core:tray", TRAY_COMMANDS, true, TRAY_DEFAULT, {}},
    {"core:webview", WEBVIEW_COMMANDS, true, WEBVIEW_DEFAULT, {}},
    {"core:window", WINDOW_COMMANDS, true, WINDOW_DEFAULT, {}},
};

shell::PermissionRule make_rule(std::string identifier, std::string_view command, bool allow) {
    shell::PermissionRule rule;
    rule.identifier = std::move(identifier);
    (allow ? rule.commands_allowed : rule.commands_denied).emplace_back(command);
    return rule;
}

}  // namespace

std::span<const std::string_view> own_commands() {
    return OWN_COMMANDS;
}

std::string rule_identifier(std::string_view prefix, std::string_view command) {
    std::string id(prefix);
    for (char c : command)
        id += c == '_' ? '-' : c;
    return id;
}

std::map<std::string, shell::PermissionGroup> build_permission_groups() {
    std::map<std::string, shell::PermissionGroup> groups;
    for (const GroupTable& table : GROUPS) {
        shell::PermissionGroup group;
        for (bool allow : {true, false}) {
            for (std::string_view command : table.commands) {
                std::string id = rule_identifier(allow ? "allow-" : "deny-", command);
                group.rules.insert_or_assign(id, make_rule(id, command, allow));
            }
        }
        if (table.has_default_set) {
            shell::PermissionSet set{std::string(DEFAULT_SET), "", {}};
            for (std::string_view command : table.default_commands) {
                set.permissions.push_back(rule_identifier("allow-", command));
            }
            for (std::string_view member : table.default_members) {
                set.permissions.emplace_back(member);
            }
            group.default_set = std::move(set);
        }
        groups.insert_or_assign(std::string(table.key), std::move(group));
    }
    return groups;
}

}  // namespace context

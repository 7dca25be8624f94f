#include "context/access_table.h"

#include <span>

#include "build_settings.h"
#include "context/permissions.h"

namespace context {

namespace {

using Names = std::span<const std::string_view>;

// Admitted keys of one kind: the key is prefix + name.
struct KeyList {
    std::string_view prefix;
    Names names;
};

constexpr std::string_view GRANT_WINDOWS[] = {"main", "movri-battle-*", "private-*"};

constexpr std::string_view OWN_KEYS[] = {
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
constexpr std::string_view APP_KEYS[] = {
    "bundle_type",
    "identifier",
    "name",
    "register_listener",
    "remove_listener",
    "shell_version",
    "supports_multiple_windows",
    "version",
};
constexpr std::string_view EVENT_KEYS[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view IMAGE_KEYS[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view MENU_KEYS[] = {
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
constexpr std::string_view PATH_KEYS[] = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory",
};
constexpr std::string_view RESOURCES_KEYS[] = {"close"};
constexpr std::string_view TRAY_KEYS[] = {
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
constexpr std::string_view WEBVIEW_KEYS[] = {
    "get_all_webviews",
    "internal_toggle_devtools",
    "webview_position",
    "webview_size",
};
constexpr std::string_view WINDOW_KEYS[] = {
    "activity_name",      "available_monitors", "current_monitor", "cursor_position",
    "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
    "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
    "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
    "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
    "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
    "scale_factor",       "scene_identifier",   "theme",           "title",
};

constexpr KeyList ALLOWED_KEYS[] = {
    {"", OWN_KEYS},
    {"plugin:app|", APP_KEYS},
    {"plugin:event|", EVENT_KEYS},
    {"plugin:image|", IMAGE_KEYS},
    {"plugin:menu|", MENU_KEYS},
    {"plugin:path|", PATH_KEYS},
    {"plugin:resources|", RESOURCES_KEYS},
    {"plugin:tray|", TRAY_KEYS},
    {"plugin:webview|", WEBVIEW_KEYS},
    {"plugin:window|", WINDOW_KEYS},
};

}  // namespace

std::span<const std::string_view> grant_window_patterns() {
    return GRANT_WINDOWS;
}

std::vector<std::string> remote_origin_texts() {
    return {std::string(settings::PLATFORM_ORIGIN), std::string("https://") + settings::OTHER_HOST,
            std::string("https://*.") + settings::PLATFORM_DOMAIN};
}

base::Result<std::vector<shell::AccessGrant>> build_grants() {
    std::vector<shell::LabelPattern> windows;
    for (std::string_view text : GRANT_WINDOWS) {
        auto pattern = shell::LabelPattern::compile(text);
        if (!pattern)
            return base::fail("window pattern \"" + std::string(text) + "\": " + pattern.error());
        windows.push_back(std::move(*pattern));
    }
    std::vector<shell::AccessGrant> grants;
    grants.push_back({shell::LocalOrigin{}, windows, {}, std::nullopt});
    for (const std::string& text : remote_origin_texts()) {
        auto origin = shell::compile_remote_origin(text);
        if (!origin) return base::fail("remote origin \"" + text + "\": " + origin.error());
        grants.push_back({std::move(*origin), windows, {}, std::nullopt});
    }
    return grants;
}

std::vector<std::string> allowed_command_keys() {
    std::vector<std::string> keys;
    for (const KeyList& list : ALLOWED_KEYS) {
        for (std::string_view name : list.names)
            keys.push_back(std::string(list.prefix) += name);
    }
    return keys;
}

base::Result<shell::AccessTable> build_access_table() {
    auto grants = build_grants();
    if (!grants) return base::fail(std::move(grants.error()));
    shell::AccessTable table;
    table.groups = build_permission_groups();
    // Every key shares the compiled URL patterns: they are immutable after start-up.
    for (std::string& key : allowed_command_keys()) {
        table.allowed.insert_or_assign(std::move(key), *grants);
    }
    table.own_permissions = table.groups.contains(std::string(APP_GROUP));
    return table;
}

}  // namespace context

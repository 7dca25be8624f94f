#include "context/access_table.h"

#include "build_settings.h"
#include "context/capability.h"
#include "context/permissions.h"

namespace context {

namespace {

constexpr std::string_view GRANT_WINDOWS[] = {"main", "movri-battle-*", "private-*"};

}  // namespace

std::span<const std::string_view> grant_window_patterns() {
    return GRANT_WINDOWS;
}

std::vector<std::string> remote_origin_texts() {
    return {std::string(settings::PLATFORM_ORIGIN), std::string("https://") + settings::OTHER_HOST,
            std::string("https://*.") + settings::PLATFORM_DOMAIN};
}

base::Result<shell::AccessTable> build_access_table(
    std::span<const std::string_view> own_commands) {
    shell::AccessTable table;
    table.groups = build_permission_groups(own_commands);
    // Every key holds its own copy of the grants, and the copies share the compiled URL patterns:
    // they are immutable after start-up.
    auto resolved = resolve_capability(app_capability(own_commands), table.groups);
    if (!resolved) return base::fail(std::move(resolved.error()));
    table.allowed = std::move(resolved->allowed);
    table.denied = std::move(resolved->denied);
    table.own_permissions = table.groups.contains(std::string(APP_GROUP));
    return table;
}

}  // namespace context

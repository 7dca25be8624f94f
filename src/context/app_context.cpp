/*
 * Puts together the context the shell starts from, using built-in constants, the caller's assets
 * and the caller's command names. Two steps can fail, parsing the version and building the access
 * table; both hand their error to internal_fault, which ends the process, so a context is returned
 * only when both succeeded.
 */
#include "context/app_context.h"

#include <span>
#include <string>
#include <string_view>

#include "base/die.h"
#include "context/access_table.h"
#include "context/config.h"
#include "context/embedded_assets.h"
#include "context/semver.h"
#include "context/window_icon.h"
#include "shell/page_api_script.h"

namespace context {

namespace {

// The built-in values always parse; one that does not is a fault of this build, worth a core.
[[noreturn]] void internal_fault(std::string_view what, std::string_view error) {
    std::string message = "internal error: built-in ";
    message.append(what).append(" does not parse: ").append(error);
    base::die(message, base::ABORT);
}

}  // namespace

shell::AssetTable embedded_asset_table() {
    return shell::AssetTable({EMBEDDED_ASSETS.begin(), EMBEDDED_ASSETS.end()});
}

shell::AppContext build_app_context(shell::AssetTable assets,
                                    std::span<const std::string_view> own_commands) {
    shell::AppContext ctx;
    ctx.config = make_app_config();
    ctx.names = make_shell_names();
    ctx.assets = std::make_unique<shell::AssetTable>(std::move(assets));

    auto version = parse_semver(VERSION);
    // Since internal_fault never returns, the dereference after this check always finds a value.
    if (!version) internal_fault("version", version.error());
    ctx.identity = make_app_identity(std::move(*version));

    auto access = build_access_table(own_commands);
    if (!access) internal_fault("access pattern", access.error());
    ctx.access = std::move(*access);

    ctx.default_window_icon = default_window_icon();
    // The list holds views, not copies, so the script text must outlive the context.
    ctx.global_api_scripts = std::vector<std::string_view>{shell::PAGE_API_SCRIPT};
    return ctx;
}

}  // namespace context

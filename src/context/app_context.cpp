#include "context/app_context.h"

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "context/access_table.h"
#include "context/config.h"
#include "context/semver.h"
#include "context/window_icon.h"

namespace shell {
// The shell's published page-API bundle, embedded by the shell layer's build.
extern const std::string_view PAGE_API_SCRIPT;
}  // namespace shell

namespace context {

// Written by brotli_pack at build time from dist-stub/.
extern const std::span<const shell::AssetEntry> EMBEDDED_ASSETS;

namespace {

[[noreturn]] void internal_fault(std::string_view what, std::string_view error) {
    std::fprintf(stderr, "internal error: built-in %.*s does not parse: %.*s\n",
                 static_cast<int>(what.size()), what.data(), static_cast<int>(error.size()),
                 error.data());
    std::abort();
}

}  // namespace

shell::AssetTable embedded_asset_table() {
    return shell::AssetTable({EMBEDDED_ASSETS.begin(), EMBEDDED_ASSETS.end()});
}

shell::AppContext build_app_context(shell::AssetTable assets,
                                    std::span<const std::string_view> own_commands) {
    shell::AppContext ctx;
    ctx.config = make_app_config();
    ctx.assets = std::make_unique<shell::AssetTable>(std::move(assets));

    auto version = parse_semver(VERSION);
    if (!version) internal_fault("version", version.error());
    ctx.identity = make_app_identity(std::move(*version));

    auto access = build_access_table(own_commands);
    if (!access) internal_fault("access pattern", access.error());
    ctx.access = std::move(*access);

    ctx.default_window_icon = default_window_icon();
    ctx.global_api_scripts = std::vector<std::string_view>{shell::PAGE_API_SCRIPT};
    return ctx;
}

}  // namespace context

#include "context/config.h"

namespace context {

namespace {

constexpr std::string_view FRONTEND_DIST = "../dist-stub";
constexpr std::string_view BUNDLE_ICONS[] = {
    "desktop-icons/32x32.png", "desktop-icons/128x128.png", "desktop-icons/128x128@2x.png",
    "desktop-icons/icon.png",  "desktop-icons/icon.ico",
};

}  // namespace

shell::AppConfig make_app_config() {
    shell::AppConfig config;
    config.identifier = IDENTIFIER;
    config.product_name = PRODUCT_NAME;
    config.version = VERSION;
    config.frontend_dist = FRONTEND_DIST;
    config.global_api = true;
    config.gtk_app_id_from_identifier = false;
    config.freeze_prototype = false;
    return config;
}

shell::Names make_shell_names() {
    return shell::Names{
        .scheme = "mvapp",
        .frontend_address = "mvapp://localhost/",
        .page_global = "__MV_SHELL__",
        .message_handler = "__mvShellIpc",
        .event_dispatcher = "__MV_SHELL_EVENT__",
        .document_receiver = "__MV_SHELL_DOCUMENT__",
    };
}

shell::AppIdentity make_app_identity(shell::SemVer version) {
    return shell::AppIdentity{
        .name = PRODUCT_NAME,
        .version = std::move(version),
        .authors = "Movri",
        .description = "Movri desktop standalone \u2014 field-inventory",
        .package_identifier = "movri_field_inventory",
    };
}

Packaging make_packaging() {
    Packaging packaging;
    for (std::string_view icon : BUNDLE_ICONS)
        packaging.bundle_icons.emplace_back(icon);
    packaging.rpm_release = "1";
    packaging.macos_minimum_system_version = "10.13";
    packaging.ios_minimum_system_version = "14.0";
    packaging.android_min_sdk = 24;
    packaging.macos_disk_image = Packaging::DiskImageLayout{660, 400, 180, 170, 480, 170};
    return packaging;
}

}  // namespace context

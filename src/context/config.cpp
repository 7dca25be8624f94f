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
    for (std::string_view icon : BUNDLE_ICONS)
        config.bundle_icons.emplace_back(icon);
    config.rpm_release = "1";
    config.macos_minimum_system_version = "10.13";
    config.ios_minimum_system_version = "14.0";
    config.android_min_sdk = 24;
    config.macos_disk_image = shell::AppConfig::DiskImageLayout{660, 400, 180, 170, 480, 170};
    return config;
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

}  // namespace context

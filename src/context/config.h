// The program's built-in configuration and package identity.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"

namespace context {

inline constexpr std::string_view IDENTIFIER = "io.movri.desktop.field-inventory";
inline constexpr std::string_view PRODUCT_NAME = "Movri-field-inventory";
inline constexpr std::string_view VERSION = "1.0.0";

// The configuration record the shell takes; every setting not made here keeps its default.
shell::AppConfig make_app_config();

// The names the shell shows pages: its address scheme and front-end address, the page API's
// global and the handler and functions that carry calls, events and document tokens.
shell::Names make_shell_names();

// The package identity with the given parsed version.
shell::AppIdentity make_app_identity(shell::SemVer version);

// How the program is packaged for each platform; read by packaging alone, never at run time.
struct Packaging {
    std::vector<std::string> bundle_icons;
    std::string rpm_release, macos_minimum_system_version, ios_minimum_system_version;
    std::uint32_t android_min_sdk = 0;
    // The macOS disk image's window and the places of the two icons in it.
    struct DiskImageLayout {
        std::uint32_t width = 0, height = 0;
        std::int32_t app_x = 0, app_y = 0, applications_link_x = 0, applications_link_y = 0;
    };
    std::optional<DiskImageLayout> macos_disk_image;
};

Packaging make_packaging();

}  // namespace context

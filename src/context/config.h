// The program's built-in configuration and package identity.
#pragma once

#include <string_view>

#include "shell/context.h"

namespace context {

inline constexpr std::string_view IDENTIFIER = "io.movri.desktop.field-inventory";
inline constexpr std::string_view PRODUCT_NAME = "Movri-field-inventory";
inline constexpr std::string_view VERSION = "1.0.0";

// The configuration record the shell takes; every setting not made here keeps its default.
shell::AppConfig make_app_config();

// The package identity with the given parsed version.
shell::AppIdentity make_app_identity(shell::SemVer version);

}  // namespace context

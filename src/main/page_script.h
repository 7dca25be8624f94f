// The injected page script: the desktop bridge, then the launcher guard (built from page-script/).
#pragma once

#include <string_view>

namespace desktop {
extern const std::string_view DESKTOP_BRIDGE_SCRIPT;
}  // namespace desktop

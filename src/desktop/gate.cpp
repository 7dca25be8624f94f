#include "desktop/gate.h"

#include "panel/own_page.h"

namespace desktop {

base::Result<nlohmann::json> movri_gate_show(const shell::Window& caller) {
    if (!panel::is_own_page(caller)) return base::fail("gate: not the application's own page");
    // Only shown: focus, position, size and maximized state stay as the user left them.
    if (auto shown = caller.show(); !shown) return base::fail(shown.error());
    return nullptr;
}

base::Result<nlohmann::json> movri_app_ready(const shell::Window& caller) {
    if (!panel::is_own_page(caller)) return base::fail("ready: not the application's own page");
    return nullptr;
}

}  // namespace desktop

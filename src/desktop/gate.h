// The small commands that only tell or show the own page: the gate and app-ready.
#pragma once

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/window.h"

namespace desktop {

// movri_gate_open and movri_gate_show: shows the caller's window when it is the own page.
base::Result<nlohmann::json> movri_gate_show(const shell::Window& caller);

// movri_app_ready: null for the own page, else "ready: not the application's own page".
base::Result<nlohmann::json> movri_app_ready(const shell::Window& caller);

}  // namespace desktop

// The page's sign-in commands. The dispatcher has read the arguments; the bodies do the
// own-page check and answer true/false/an object or an error word.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/window.h"

namespace shell {
class App;
}

namespace signin {

// movri_signin_mint, on an async worker: stores the caller's sign-in ("access") for all shells.
base::Result<nlohmann::json> movri_signin_mint(shell::App& app, const shell::Window& caller,
                                               const std::string& access);

// movri_signin_share, on an async worker: stores a sign-in handed over as a "ticket".
base::Result<nlohmann::json> movri_signin_share(shell::App& app, const shell::Window& caller,
                                                const std::string& ticket);

// movri_signin_forget, on an async worker: signs out everywhere; no own-page check.
base::Result<nlohmann::json> movri_signin_forget(shell::App& app);

// movri_signin_forget_here, on an async worker: signs out everywhere and clears and reloads
// the caller at once.
base::Result<nlohmann::json> movri_signin_forget_here(shell::App& app, const shell::Window& caller);

// movri_signin_state, at once on the main thread: {"signed_in": bool}.
base::Result<nlohmann::json> movri_signin_state(const shell::Window& caller);

}  // namespace signin

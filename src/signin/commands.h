// The page's sign-in commands. The dispatcher has read the arguments; the bodies do the
// own-page check and answer true/false/an object or an error word.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/window.h"

namespace signin {

// Each runs on a blocking worker (it waits on the keyring, the device lock or the network)
// and answers the page from there.

// movri_signin_mint: stores the caller's sign-in ("access") for all shells.
base::Result<nlohmann::json> movri_signin_mint(const shell::Window& caller,
                                               const std::string& access);

// movri_signin_share: stores a sign-in handed over as a "ticket".
base::Result<nlohmann::json> movri_signin_share(const shell::Window& caller,
                                                const std::string& ticket);

// movri_signin_forget: signs out everywhere; no own-page check.
base::Result<nlohmann::json> movri_signin_forget();

// movri_signin_forget_here: signs out everywhere and clears and reloads the caller at once.
base::Result<nlohmann::json> movri_signin_forget_here(const shell::Window& caller);

// movri_signin_state: {"signed_in": bool}, read from the keyring.
base::Result<nlohmann::json> movri_signin_state(const shell::Window& caller);

}  // namespace signin

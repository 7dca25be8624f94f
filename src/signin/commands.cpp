#include "signin/commands.h"

namespace signin {

base::Result<nlohmann::json> movri_signin_mint(shell::App&, const shell::Window&,
                                               const std::string&) {
    return base::fail("movri_signin_mint: not available yet");
}

base::Result<nlohmann::json> movri_signin_share(shell::App&, const shell::Window&,
                                                const std::string&) {
    return base::fail("movri_signin_share: not available yet");
}

base::Result<nlohmann::json> movri_signin_forget(shell::App&) {
    return base::fail("movri_signin_forget: not available yet");
}

base::Result<nlohmann::json> movri_signin_forget_here(shell::App&, const shell::Window&) {
    return base::fail("movri_signin_forget_here: not available yet");
}

base::Result<nlohmann::json> movri_signin_state(const shell::Window&) {
    return base::fail("movri_signin_state: not available yet");
}

}  // namespace signin

// The start-up hand-off: the first page the main window opens.
#pragma once

#include <string>
#include <string_view>

namespace signin {

// The platform's hand-off page when a shared sign-in can be handed over, else a copy of
// `start_address`. Blocks on the keyring, the device lock and the network; never fails.
std::string startup_handoff(std::string_view start_address);

}  // namespace signin

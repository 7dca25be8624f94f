// The start-up hand-off: the first page the main window opens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace signin {

// Why a start went without hand-off; only its word reaches the log.
enum class HandoffReason : std::uint8_t { NoRecord, Refused, Offline, Busy, NoVault };

// "no-record", "refused", "offline", "busy", "no-vault".
std::string_view handoff_reason_word(HandoffReason reason);

// The platform's hand-off page when a shared sign-in can be handed over, else a copy of
// `start_address`. Blocks on the keyring, the device lock and the network; never fails.
// Sets last_seen_signout from the marker (when shared sign-in is on).
std::string startup_handoff(std::string_view start_address);

}  // namespace signin

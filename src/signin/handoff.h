// The start-up hand-off: the first page the main window opens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "panel/start_address.h"

namespace signin {

// Why a start went without hand-off; only its word reaches the log.
enum class HandoffReason : std::uint8_t { NoRecord, Refused, Offline, Busy, NoVault };

// "no-record", "refused", "offline", "busy", "no-vault".
std::string_view handoff_reason_word(HandoffReason reason);

// The platform's hand-off page, continuing to the start address's path as typed, when a shared
// sign-in can be handed over; none when the start address is the first page. Blocks on the
// keyring, the device lock and the network; never fails. Sets last_seen_signout from the
// marker (when shared sign-in is on).
std::optional<std::string> startup_handoff(const panel::StartAddress& start);

}  // namespace signin

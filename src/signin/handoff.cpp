#include "signin/handoff.h"

#include <array>
#include <expected>
#include <optional>

#include "device_lock.h"
#include "log.h"
#include "marker.h"
#include "net/sso_client.h"
#include "record.h"
#include "runtime.h"
#include "signin/app_settings.h"
#include "signin/last_seen.h"
#include "url/address.h"
#include "vault.h"

namespace signin {

namespace {

constexpr std::array<std::string_view, 5> REASON_WORDS = {
    "no-record", "refused", "offline", "busy", "no-vault",
};

// Rejection (401/403) means the stored sign-in is dead and goes; any other failure may pass,
// so the record stays for the next start.
HandoffReason reason_of(const SharedVault& vault, SsoError error) {
    if (error != SsoError::Rejected) return HandoffReason::Offline;
    (void)delete_shared_record(vault);
    return HandoffReason::Refused;
}

// The steps under the device lock: load, refresh, store the refreshed record, mint a ticket.
std::expected<std::string, HandoffReason> ticket_under_lock(const SharedVault& vault) {
    const RecordLookup lookup = load_shared_record(vault);
    if (lookup.kind == RecordLookup::Kind::VaultUnavailable)
        return std::unexpected(HandoffReason::NoVault);
    if (lookup.kind != RecordLookup::Kind::Found || !lookup.record)
        return std::unexpected(HandoffReason::NoRecord);

    auto refreshed = refresh_shared_session(vault.client, lookup.record->refresh_token);
    if (!refreshed) return std::unexpected(reason_of(vault, refreshed.error()));

    // A refreshed token the record cannot hold leaves the old record in place.
    const auto record = new_shared_record(lookup.record->user_id, refreshed->refresh_token);
    if (!record) return std::unexpected(HandoffReason::NoVault);
    if (!store_shared_record(vault, shared_record_json(*record)))
        return std::unexpected(HandoffReason::NoVault);

    // A rejected ticket also removes the record just stored.
    auto ticket = mint_ticket(vault.client, refreshed->access_token);
    if (!ticket) return std::unexpected(reason_of(vault, ticket.error()));
    return std::move(*ticket);
}

}  // namespace

std::string_view handoff_reason_word(HandoffReason reason) {
    return REASON_WORDS.at(static_cast<std::size_t>(reason));
}

std::optional<std::string> startup_handoff(const panel::StartAddress& start) {
    if (!shared_signin_enabled()) {
        signin_log("start: off");
        return std::nullopt;
    }
    const SharedVault vault = open_shared_vault(app_settings());
    // Before the lock and whatever follows: a sign-out that happened before this start counts
    // as seen, so the watcher never clears a session this start just made.
    last_seen_signout.exchange(read_signed_out_at(vault.runtime_folder));

    std::expected<std::string, HandoffReason> ticket = std::unexpected(HandoffReason::Busy);
    if (auto lock = acquire_device_lock(vault.runtime_folder, vault.lock_wait)) {
        ticket = ticket_under_lock(vault);
        release_device_lock(*lock);
    }
    if (!ticket) {
        std::string line = "start: own sign-in (";
        line.append(handoff_reason_word(ticket.error())).append(")");
        signin_log(line);
        return std::nullopt;
    }
    signin_log("start: shared session → ticket hand-off");
    return handoff_address(app_settings().platform_origin, *ticket, address_path(start.text));
}

}  // namespace signin

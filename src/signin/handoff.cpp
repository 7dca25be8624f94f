#include "signin/handoff.h"

#include <array>
#include <expected>
#include <optional>

#include "shared_signin/device_lock.h"
#include "shared_signin/handoff_address.h"
#include "shared_signin/log.h"
#include "shared_signin/marker.h"
#include "shared_signin/net/sso_client.h"
#include "shared_signin/record.h"
#include "shared_signin/runtime_folder.h"
#include "shared_signin/vault.h"
#include "signin/app_settings.h"
#include "signin/last_seen.h"

namespace signin {

namespace {

constexpr std::array<std::string_view, 5> REASON_WORDS = {
    "no-record", "refused", "offline", "busy", "no-vault",
};

// Rejection (401/403) means the stored sign-in is dead and goes; any other failure may pass,
// so the record stays for the next start.
HandoffReason reason_of(const shared_signin::SharedVault& vault, shared_signin::SsoError error) {
    if (error != shared_signin::SsoError::Rejected) return HandoffReason::Offline;
    (void)shared_signin::delete_shared_record(vault);
    return HandoffReason::Refused;
}

// The steps under the device lock: load, refresh, store the refreshed record, mint a ticket.
std::expected<std::string, HandoffReason> ticket_under_lock(
    const shared_signin::SharedVault& vault) {
    const shared_signin::RecordLookup lookup = shared_signin::load_shared_record(vault);
    if (lookup.kind == shared_signin::RecordLookup::Kind::VaultUnavailable)
        return std::unexpected(HandoffReason::NoVault);
    if (lookup.kind != shared_signin::RecordLookup::Kind::Found || !lookup.record)
        return std::unexpected(HandoffReason::NoRecord);

    auto refreshed =
        shared_signin::refresh_shared_session(vault.client, lookup.record->refresh_token);
    if (!refreshed) return std::unexpected(reason_of(vault, refreshed.error()));

    // A refreshed token the record cannot hold leaves the old record in place.
    const auto record =
        shared_signin::new_shared_record(lookup.record->user_id, refreshed->refresh_token);
    if (!record) return std::unexpected(HandoffReason::NoVault);
    if (!shared_signin::store_shared_record(vault, shared_signin::shared_record_json(*record)))
        return std::unexpected(HandoffReason::NoVault);

    // A rejected ticket also removes the record just stored.
    auto ticket = shared_signin::mint_ticket(vault.client, refreshed->access_token);
    if (!ticket) return std::unexpected(reason_of(vault, ticket.error()));
    return std::move(*ticket);
}

}  // namespace

std::string_view handoff_reason_word(HandoffReason reason) {
    return REASON_WORDS.at(static_cast<std::size_t>(reason));
}

std::optional<std::string> startup_handoff(const panel::StartAddress& start) {
    if (!shared_signin::shared_signin_enabled()) {
        shared_signin::signin_log("start: off");
        return std::nullopt;
    }
    const shared_signin::SharedVault vault = shared_signin::open_shared_vault(app_settings());
    // Before the lock and whatever follows: a sign-out that happened before this start counts
    // as seen, so the watcher never clears a session this start just made.
    last_seen_signout.exchange(shared_signin::read_signed_out_at(vault.runtime_folder));

    std::expected<std::string, HandoffReason> ticket = std::unexpected(HandoffReason::Busy);
    if (auto lock = shared_signin::acquire_device_lock(vault.runtime_folder, vault.lock_wait)) {
        ticket = ticket_under_lock(vault);
        shared_signin::release_device_lock(*lock);
    }
    if (!ticket) {
        std::string line = "start: own sign-in (";
        line.append(handoff_reason_word(ticket.error())).append(")");
        shared_signin::signin_log(line);
        return std::nullopt;
    }
    shared_signin::signin_log("start: shared session → ticket hand-off");
    return shared_signin::handoff_address(app_settings().platform_origin, *ticket,
                                          shared_signin::address_path(start.text));
}

}  // namespace signin

#include "signin/tasks.h"

#include <optional>

#include "base/text.h"
#include "shared_signin/device_lock.h"
#include "shared_signin/log.h"
#include "shared_signin/net/sso_client.h"
#include "shared_signin/record.h"
#include "shared_signin/vault.h"
#include "signin/app_settings.h"

namespace signin {

namespace {

using Outcome = std::expected<bool, std::string>;

// What tells the two tasks apart: the log prefix, the word for a blank input, and whether the
// input is an access token to trade for a ticket first or already the ticket.
struct TaskKind {
    std::string_view log_prefix;
    std::string_view blank_word;
    bool mints_ticket;
};

constexpr TaskKind MINT{"mint: ", "bad-token", true};
constexpr TaskKind ADOPT{"adopt: ", "bad-ticket", false};

std::unexpected<std::string> word_of(shared_signin::SsoError error) {
    return std::unexpected(std::string(shared_signin::sso_error_word(error)));
}

// Steps taken while the lock is held; the input goes to the platform exactly as the page sent
// it. Never deletes the keyring item: a refused ticket leaves any record as it was.
Outcome store_session(const shared_signin::SharedVault& vault, std::string_view input,
                      const TaskKind& kind) {
    std::string ticket(input);
    if (kind.mints_ticket) {
        auto minted = shared_signin::mint_ticket(vault.client, input);
        if (!minted) return word_of(minted.error());
        ticket = std::move(*minted);
    }
    auto session = shared_signin::fetch_client_session(vault.client, ticket);
    if (!session) return word_of(session.error());
    // The session's access token is not kept; the page has its own.
    auto record = shared_signin::new_shared_record(session->user_id, session->refresh_token);
    if (!record) return std::unexpected(std::string("no-vault"));
    if (!shared_signin::store_shared_record(vault, shared_signin::shared_record_json(*record)))
        return std::unexpected(std::string("no-vault"));
    return true;
}

Outcome run_task(const std::filesystem::path& folder, std::string_view input,
                 const TaskKind& kind) {
    Outcome outcome;
    {
        shared_signin::SharedVault vault = shared_signin::open_shared_vault(app_settings(), folder);
        if (base::trim_unicode_space(input).empty()) {
            outcome = std::unexpected(std::string(kind.blank_word));
        } else if (auto lock =
                       shared_signin::acquire_device_lock(vault.runtime_folder, vault.lock_wait);
                   !lock) {
            outcome = std::unexpected(std::string("busy"));
        } else {
            outcome = store_session(vault, input, kind);
            shared_signin::release_device_lock(*lock);
        }
    }
    std::string line(kind.log_prefix);
    line.append(outcome ? std::string_view("shared record written") : outcome.error());
    shared_signin::signin_log(line);
    return outcome;
}

}  // namespace

Outcome signin_mint_task(const std::filesystem::path& folder, std::string_view access_token) {
    return run_task(folder, access_token, MINT);
}

Outcome signin_adopt_task(const std::filesystem::path& folder, std::string_view ticket) {
    return run_task(folder, ticket, ADOPT);
}

}  // namespace signin

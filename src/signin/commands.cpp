#include "signin/commands.h"

#include <expected>
#include <filesystem>

#include "panel/address.h"
#include "panel/own_page.h"
#include "shared_signin/log.h"
#include "shared_signin/marker.h"
#include "shared_signin/runtime_folder.h"
#include "shared_signin/vault.h"
#include "signin/app_settings.h"
#include "signin/forget.h"
#include "signin/last_seen.h"
#include "signin/tasks.h"

namespace signin {

namespace {

using Json = nlohmann::json;
using Outcome = std::expected<bool, std::string>;

// The refusal of a caller that is not the own page: the page's sign-in code expects exactly
// this word, not the longer texts of the other commands.
constexpr char NOT_OWN_PAGE[] = "no";

base::Result<Json> answer(const Outcome& outcome) {
    if (!outcome) return base::fail(outcome.error());
    return Json(*outcome);
}

// Shared by mint and share: the own-page check, the switch, then the task, here on the
// blocking worker the command runs on. A task that throws is the worker failing: "worker".
using StoreTask = Outcome (*)(const std::filesystem::path&, std::string_view);

base::Result<Json> store_from_page(const shell::Window& caller, const std::string& input,
                                   StoreTask task) {
    if (!panel::is_own_page(caller)) return base::fail(NOT_OWN_PAGE);
    if (!shared_signin::shared_signin_enabled()) return Json(false);
    Outcome outcome;
    try {
        outcome = task(shared_signin::signin_runtime_dir(), input);
    } catch (...) {
        return base::fail("worker");
    }
    return answer(outcome);
}

}  // namespace

base::Result<Json> movri_signin_mint(const shell::Window& caller, const std::string& access) {
    return store_from_page(caller, access, signin_mint_task);
}

base::Result<Json> movri_signin_share(const shell::Window& caller, const std::string& ticket) {
    return store_from_page(caller, ticket, signin_adopt_task);
}

base::Result<Json> movri_signin_forget() {
    // This shell's own session goes with its watcher's next tick, like every other shell's.
    return answer(forget_shared_signin());
}

base::Result<Json> movri_signin_forget_here(const shell::Window& caller) {
    if (!panel::is_own_page(caller)) return base::fail(NOT_OWN_PAGE);
    const Outcome forgot = forget_shared_signin();
    if (!forgot) return base::fail(forgot.error());

    // Adopt the marker just written, so the watcher does not clear this view a second time.
    last_seen_signout.exchange(
        shared_signin::read_signed_out_at(shared_signin::signin_runtime_dir()));
    shared_signin::signin_log("forget: this app clears its cookies now");
    (void)caller.clear_all_browsing_data();
    (void)caller.load_url(std::string(panel::address().href()));
    return answer(forgot);
}

base::Result<Json> movri_signin_state(const shell::Window& caller) {
    if (!panel::is_own_page(caller)) return base::fail(NOT_OWN_PAGE);
    bool signed_in = false;
    if (shared_signin::shared_signin_enabled()) {
        const shared_signin::SharedVault vault = shared_signin::open_shared_vault(app_settings());
        signed_in = shared_signin::load_shared_record(vault).kind ==
                    shared_signin::RecordLookup::Kind::Found;
    }
    return Json::object({{"signed_in", signed_in}});
}

}  // namespace signin

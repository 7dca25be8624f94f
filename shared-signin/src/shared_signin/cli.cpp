#include "shared_signin/cli.h"

#include <cstdio>
#include <string>

#include "base/die.h"
#include "shared_signin/vault.h"

namespace shared_signin {
namespace {

constexpr std::string_view STATE_FLAG = "--movri-signin-state";
constexpr std::string_view SIGNOUT_FLAG = "--movri-signout";

bool has_argument(int argc, char** argv, std::string_view wanted) {
    for (int i = 0; i < argc; ++i) {
        if (argv[i] != nullptr && wanted == argv[i]) return true;
    }
    return false;
}

[[noreturn]] void finish(std::FILE* stream, std::string_view outcome, int status) {
    base::finish(stream, "shared sign-in: " + std::string(outcome), status);
}

}  // namespace

std::string_view cli_signin_state(const Settings& settings) {
    SharedVault vault = open_shared_vault(settings);
    return load_shared_record(vault).kind == RecordLookup::Kind::Found ? "signed in" : "signed out";
}

std::expected<bool, SignOutError> cli_signout(const Settings& settings) {
    SharedVault vault = open_shared_vault(settings);
    return sign_out_everywhere(vault);
}

void signin_cli_step(const Settings& settings, int argc, char** argv) {
    bool signout = has_argument(argc, argv, SIGNOUT_FLAG);
    bool state = has_argument(argc, argv, STATE_FLAG);
    if (state) finish(stdout, cli_signin_state(settings), 0);
    if (!signout) return;

    auto outcome = cli_signout(settings);
    if (!outcome) {
        finish(stderr,
               "sign-out failed (" + std::string(sign_out_error_word(outcome.error())) + ")", 2);
    }
    finish(stdout, *outcome ? "signed out (record removed)" : "signed out (no record)", 0);
}

}  // namespace shared_signin

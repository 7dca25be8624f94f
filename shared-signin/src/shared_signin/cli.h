// The command-line maintenance operations, run before any window toolkit is set up.
#pragma once

#include <expected>
#include <string_view>

#include "shared_signin/settings.h"
#include "shared_signin/signout.h"

namespace shared_signin {

// Looks through all arguments (program name included) for the exact flags. With
// "--movri-signin-state" (which wins over "--movri-signout") it prints
// "shared sign-in: signed in|signed out" on standard output and exits 0; with
// "--movri-signout" it signs out everywhere, prints the outcome (standard output, status 0;
// failures on standard error, status 2) and exits. Otherwise it returns having changed
// nothing. The exit flushes both streams and then ends the process with _exit, without
// running static destructors or atexit handlers while the keyring client's threads live.
void signin_cli_step(const Settings& settings, int argc, char** argv);

// "signed in" when the keyring holds a valid record; else "signed out". Reads without the lock.
std::string_view cli_signin_state(const Settings& settings);

// Signs out everywhere on the computed runtime folder; ignores the sign-in switch.
std::expected<bool, SignOutError> cli_signout(const Settings& settings);

}  // namespace shared_signin

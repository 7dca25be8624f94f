// The shared sign-in's log: plain lines on the standard error stream.
#pragma once

#include <string_view>

namespace shared_signin {

// Writes "[movri-signin] " + text + "\n" in one write, so lines of several threads or
// processes on one stream never interleave. Never pass a token, ticket, user id or address.
void signin_log(std::string_view text);

}  // namespace shared_signin

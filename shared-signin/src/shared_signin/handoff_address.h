// The hand-off address and the text functions that build it. None fails or keeps state.
#pragma once

#include <string>
#include <string_view>

namespace shared_signin {

// Every byte but ASCII letters, digits and "-._~" as "%XX" (uppercase hexadecimal).
std::string percent_encode(std::string_view text);

// The path, query and fragment of `address`, always beginning with exactly one "/" and never
// resolving to another host: tabs and line breaks are dropped, and leading slashes and
// backslashes become one "/"; the rest is copied byte for byte. Scheme, user information,
// host and port are dropped without being parsed.
std::string address_path(std::string_view address);

// The platform page on `origin` ("https://" host [":" port], no trailing "/") that turns a
// one-time ticket into a web session and then continues to `next` (a path, as address_path
// answers it).
std::string handoff_address(std::string_view origin, std::string_view ticket,
                            std::string_view next);

}  // namespace shared_signin

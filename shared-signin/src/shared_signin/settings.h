// What the shared sign-in takes from the application that uses it: where the platform is and
// which keyring item holds the shared record.
#pragma once

#include <string>

namespace shared_signin {

struct Settings {
    std::string platform_origin;  // "https://" host [":" port], no trailing "/"
    std::string keyring_service;  // the keyring item's "service" attribute
};

}  // namespace shared_signin

// The settings the keyring tests run with: the application's own, as the shell passes them.
#pragma once

#include "build_settings.h"
#include "shared_signin/settings.h"

namespace shared_signin::keyring_test {

inline const Settings APP{settings::PLATFORM_ORIGIN, settings::KEYRING_SERVICE};

}  // namespace shared_signin::keyring_test

// The settings the keyring tests run with: the application's own, as the shell passes them.
#pragma once

#include "build_settings.h"
#include "settings.h"

namespace signin::keyring_test {

inline const Settings APP{settings::PLATFORM_ORIGIN, settings::KEYRING_SERVICE};

}  // namespace signin::keyring_test

// The shared sign-in's settings for this application: the platform of the build and its
// keyring service.
#pragma once

#include "settings.h"

namespace signin {

const Settings& app_settings();

}  // namespace signin

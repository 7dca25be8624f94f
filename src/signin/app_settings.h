// The shared sign-in's settings for this application: the platform of the build and its
// keyring service.
#pragma once

#include "shared_signin/settings.h"

namespace signin {

const shared_signin::Settings& app_settings();

}  // namespace signin

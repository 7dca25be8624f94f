#include "signin/app_settings.h"

#include "build_settings.h"

namespace signin {

const Settings& app_settings() {
    static const Settings values{settings::PLATFORM_ORIGIN, settings::KEYRING_SERVICE};
    return values;
}

}  // namespace signin

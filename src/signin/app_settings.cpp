#include "signin/app_settings.h"

#include "build_settings.h"

namespace signin {

const shared_signin::Settings& app_settings() {
    static const shared_signin::Settings values{settings::PLATFORM_ORIGIN,
                                                settings::KEYRING_SERVICE};
    return values;
}

}  // namespace signin

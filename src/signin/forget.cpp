#include "signin/forget.h"

#include "shared_signin/runtime_folder.h"
#include "shared_signin/signout.h"
#include "signin/app_settings.h"

namespace signin {

std::expected<bool, std::string> forget_shared_signin() {
    if (!shared_signin::shared_signin_enabled()) return false;
    try {
        return shared_signin::signin_forget_task(app_settings(),
                                                 shared_signin::signin_runtime_dir());
    } catch (...) {
        return std::unexpected(std::string("worker"));  // the worker failed without a result
    }
}

}  // namespace signin

#include "signin/forget.h"

#include "runtime.h"
#include "signin/app_settings.h"
#include "signout.h"

namespace signin {

std::expected<bool, std::string> forget_shared_signin() {
    if (!shared_signin_enabled()) return false;
    try {
        return signin_forget_task(app_settings(), signin_runtime_dir());
    } catch (...) {
        return std::unexpected(std::string("worker"));  // the worker failed without a result
    }
}

}  // namespace signin

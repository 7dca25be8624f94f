#include "signin/forget.h"

#include "runtime.h"
#include "shell/app.h"
#include "signout.h"

namespace signin {

std::expected<bool, std::string> forget_shared_signin(shell::App& app) {
    using Outcome = std::expected<bool, std::string>;
    if (!shared_signin_enabled()) return false;
    auto folder = signin_runtime_dir();
    auto outcome = app.run_blocking<Outcome>([folder] { return signin_forget_task(folder); });
    if (!outcome) return std::unexpected(std::string("worker"));
    return *outcome;
}

}  // namespace signin

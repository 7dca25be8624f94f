// Signing out everywhere from a page command, on the app's blocking pool.
#pragma once

#include <expected>
#include <string>

namespace shell {
class App;
}

namespace signin {

// False at once when shared sign-in is off. Otherwise runs signin_forget_task on a blocking
// worker and waits for it (call it from an async task, never from the main thread): whether a
// record existed, or the task's word, or "worker" when the worker gave no result.
std::expected<bool, std::string> forget_shared_signin(shell::App& app);

}  // namespace signin

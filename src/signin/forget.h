// Signing out everywhere from a page command.
#pragma once

#include <expected>
#include <string>

namespace signin {

// False at once when shared sign-in is off. Otherwise runs signin_forget_task on the runtime
// folder, blocking (call it from a blocking worker, never from the main thread or an async
// worker): whether a record existed, or the task's word, or "worker" when the task failed.
std::expected<bool, std::string> forget_shared_signin();

}  // namespace signin

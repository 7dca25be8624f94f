#include "signin/watcher.h"

namespace signin {

void signout_focus_handler(const shell::WindowEvent&, const shell::Window&, const std::string&) {}

void signout_watcher_loop(shell::Window, std::string) {}

}  // namespace signin

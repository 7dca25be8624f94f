#include "shared_signin/log.h"

#include <cerrno>
#include <string>

#include <unistd.h>

namespace shared_signin {

void signin_log(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 16);
    line.append("[movri-signin] ").append(text).push_back('\n');
    std::string_view rest = line;
    while (!rest.empty()) {
        ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        rest.remove_prefix(static_cast<size_t>(written));
    }
}

}  // namespace shared_signin

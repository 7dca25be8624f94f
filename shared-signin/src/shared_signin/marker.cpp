#include "shared_signin/marker.h"

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"
#include "shared_signin/runtime_folder.h"

namespace shared_signin {
namespace {

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The whole file, only when it is a regular file: opened without blocking, so a FIFO or a
// device planted under the name is never waited on.
bool read_regular_file(const std::filesystem::path& path, std::string& content) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char buffer[4096];
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            ok = false;
        else
            content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return ok;
}

}  // namespace

std::int64_t read_signed_out_at(const std::filesystem::path& folder) {
    if (!folder_is_ours(folder)) return 0;
    std::string content;
    if (!read_regular_file(folder / "signed-out-at", content) || !base::is_utf8(content)) return 0;

    std::string_view text = base::trim_unicode_space(content);
    // from_chars takes a "-" but not a "+"; the digits after the sign are checked alike.
    std::string_view number = text;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    if (!all_digits(text)) return 0;
    if (number[0] == '+') number.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return 0;
    return value;
}

}  // namespace shared_signin

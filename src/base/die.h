// How a run ends before (or instead of) the event loop: one line, then the process is gone.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

namespace base {

// The status that ends by abort instead: a crash report with a core, kept for faults in the
// program itself (built-in data that does not parse, a kernel that gives no random bytes).
inline constexpr int ABORT = -1;

// Writes `line` and a line feed on `stream` in one write, flushes every stream and ends the
// process with `status`. No static destructor or at-exit handler runs: such an end can come while
// the keyring client's or the web view's threads still run, and tearing statics down under them
// would turn an exit into a crash.
[[noreturn]] inline void finish(std::FILE* stream, std::string_view line, int status) {
    std::string text(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(nullptr);
    if (status == ABORT) std::abort();
    ::_exit(status);
}

// A start-up failure: `message` on the standard error stream, then the end with `status`.
[[noreturn]] inline void die(std::string_view message, int status) {
    finish(stderr, message, status);
}

}  // namespace base

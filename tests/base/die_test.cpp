/*
 * Checks base::die from the outside: a forked child calls it, and the parent compares the wait
 * status and the text from two pipes. The child first sets up evidence: "pending" reaches the
 * output pipe only if the buffer gets flushed, and an at-exit handler that ran would spoil the
 * exact match on the error text.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <sys/wait.h>
#include <unistd.h>

#include "base/die.h"

namespace {

struct Ended {
    int wait_status = 0;
    std::string out, err;
};

// Reads until end of file, which a pipe reports only once every write end is closed; the parent
// must therefore close its own copies before calling this.
std::string drain(int fd) {
    std::string text;
    char chunk[256];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// Runs die in a child whose streams are pipes, with output still buffered on the standard output
// stream and an at-exit handler that would write if it ran.
Ended die_in_child(std::string_view message, int status) {
    int out[2], err[2];
    // A failed pipe yields an empty err, which fails the tests because they expect at least a
    // newline.
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::close(out[0]), ::close(err[0]), ::close(out[1]), ::close(err[1]);
        // Restores the default action, so that an inherited handler or ignored signal cannot
        // change how an abort ends the child.
        std::signal(SIGABRT, SIG_DFL);
        std::atexit([] { std::fputs("at-exit ran", stderr); });
        std::setvbuf(stdout, nullptr, _IOFBF, 4096);
        std::fputs("pending", stdout);
        base::die(message, status);
    }
    ::close(out[1]), ::close(err[1]);
    Ended ended;
    ended.out = drain(out[0]);
    ended.err = drain(err[0]);
    ::waitpid(pid, &ended.wait_status, 0);
    return ended;
}

TEST(Die, WritesOneLineFlushesAndEndsWithTheStatus) {
    const struct {
        std::string_view message;
        int status;
    } cases[] = {
        {"unable to create thread with 8MiB stack", 1},
        {"the generated application context failed during its creation", 101},
        {"shared sign-in: sign-out failed (busy)", 2},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const Ended ended = die_in_child(c.message, c.status);
        // WEXITSTATUS means something only after a normal exit, hence the assertion that stops the
        // test first.
        ASSERT_TRUE(WIFEXITED(ended.wait_status));
        EXPECT_EQ(WEXITSTATUS(ended.wait_status), c.status);
        EXPECT_EQ(ended.err, std::string(c.message) + "\n");
        EXPECT_EQ(ended.out, "pending");
    }
}

TEST(Die, AbortStatusEndsBySignalAfterTheLine) {
    const Ended ended =
        die_in_child("internal error: built-in version does not parse: x", base::ABORT);
    ASSERT_TRUE(WIFSIGNALED(ended.wait_status));
    EXPECT_EQ(WTERMSIG(ended.wait_status), SIGABRT);
    EXPECT_EQ(ended.err, "internal error: built-in version does not parse: x\n");
    EXPECT_EQ(ended.out, "pending");
}

}  // namespace

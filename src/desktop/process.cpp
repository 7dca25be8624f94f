/*
 * Starts programs through posix_spawnp and collects their exit. start_child is the base: run_child
 * then waits without a limit, start_released_child hands the pid to a detached reaper, and
 * wait_child_for serves callers that wait for a limited time. A child must be reaped once, or it
 * stays a zombie; after that its pid must not be waited for again, since the system may reuse it.
 */
#include "desktop/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "shell/data_dir.h"

extern char** environ;

namespace desktop {

namespace {

// A signal can interrupt waitpid before the child ends, so EINTR repeats the wait; another failure
// returns -1 with errno set for the caller.
pid_t wait_for(pid_t pid, int& status) {
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    return r;
}

}  // namespace

base::Result<pid_t> start_child(const std::string& program, const std::vector<std::string>& args,
                                ChildOutput output, const std::string* name) {
    std::vector<char*> argv = child_argv(name ? *name : program, args);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output == ChildOutput::Discard) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so strerror below takes this result and not
    // errno.
    const int error = spawn_with_user_umask([&] {
        return ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    });
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return base::fail(std::strerror(error));
    return pid;
}

base::Result<int> run_child(const std::string& program, const std::vector<std::string>& args,
                            ChildOutput output) {
    const auto pid = start_child(program, args, output);
    if (!pid) return base::fail(pid.error());
    int status = 0;
    if (wait_for(*pid, status) < 0) return base::fail(std::strerror(errno));
    return status;
}

std::optional<int> wait_child_for(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Through syscall(): this C library's <sys/pidfd.h> declares it without C linkage.
    if (const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); fd >= 0) {
        // Readable once the child has ended: woken at once, not at the next look.
        pollfd ready{fd, POLLIN, 0};
        int r = 0;
        do {
            // Worked out anew after an interruption. Rounding up keeps a remaining 0.4 ms from
            // becoming a zero wait, and the floor of 0 matters because a negative timeout makes
            // poll wait without end.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            r = ::poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 0)));
        } while (r < 0 && errno == EINTR);
        ::close(fd);
        // poll gives 0 at the limit and a negative value on failure; both leave the child
        // unreaped. Otherwise it has ended, and this wait collects it.
        if (r <= 0 || wait_for(pid, status) != pid) return std::nullopt;
        return status;
    }
    // No process descriptor to wait on (an old kernel): look every few milliseconds.
    for (;;) {
        // WNOHANG answers 0 while the child runs. Looking before the deadline test gives even a
        // zero limit one look.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if ((r < 0 && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

base::Status start_released_child(const std::string& program, const std::vector<std::string>& args,
                                  ChildOutput output, const std::string* name) {
    const auto pid = start_child(program, args, output, name);
    if (!pid) return base::fail(pid.error());
    release_child(*pid);
    return {};
}

void release_child(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            wait_for(pid, status);
        }).detach();
    } catch (const std::system_error&) {
        // No thread for the reaper: the child still runs; it stays a zombie until we exit.
    }
}

// When user_umask gives none, the spawn runs under the current mask and takes no lock.
int spawn_with_user_umask(const std::function<int()>& spawn) {
    const auto user = shell::user_umask();
    if (!user) return spawn();
    // The mask is the process's: swapped only for the instant of the spawn, one at a time.
    static std::mutex swapping;
    std::lock_guard lock(swapping);
    const mode_t kept = ::umask(*user);
    const int result = spawn();
    ::umask(kept);
    return result;
}

// The pointers are borrowed: name and args must stay alive and unchanged until the spawn returns.
// Name "spd-say" with args {"-C"} gives "spd-say", "-C", null.
std::vector<char*> child_argv(const std::string& name, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(name.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

}  // namespace desktop

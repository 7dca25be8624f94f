// Another process holding the device lock for a while, as a second shell would.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shared_signin/device_lock.h"

namespace shared_signin {

// Forks a child that takes the lock of `folder` (waiting up to 3 s), keeps it for `hold`,
// checks that the lock file still names it, and releases it. Exit status 0: held to the end;
// 1: never got the lock; 2: the file named someone else by then. A child not waited for is
// killed with the holder.
class LockHolder {
  public:
    LockHolder(const std::filesystem::path& folder, std::chrono::milliseconds hold) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            auto lock = acquire_device_lock(folder, std::chrono::milliseconds(3000));
            const char byte = lock ? '1' : '0';
            (void)!::write(ready[1], &byte, 1);
            if (!lock) ::_exit(1);
            std::this_thread::sleep_for(hold);
            std::string content;
            std::ifstream(lock->path()) >> content;
            const bool still_ours = content == std::to_string(::getpid());
            release_device_lock(*lock);
            ::_exit(still_ours ? 0 : 2);
        }
        ::close(ready[1]);
        // A child that dies before it writes closes the pipe, so this read always returns.
        char byte = 0;
        holding_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1 && byte == '1';
        ::close(ready[0]);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    ~LockHolder() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    // Whether the child took the lock.
    bool holding() const { return holding_; }

    // Waits for the child to end: its exit status, -1 when it did not exit by itself.
    int finish() {
        int status = 0;
        const bool waited = pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        return waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

}  // namespace shared_signin

// A private Xvfb for the test process (started once, ended when the tests end), with HOME and
// the XDG folders in a fresh temporary folder so that web views never touch the real home.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace test_support {

class XvfbDisplay : public ::testing::Environment {
  public:
    // Fails the calling test when Xvfb cannot start.
    static void ensure() {
        static XvfbDisplay* display = [] {
            auto* d = new XvfbDisplay;
            d->start();
            ::testing::AddGlobalTestEnvironment(d);  // gtest owns it and calls TearDown
            return d;
        }();
        ASSERT_GT(display->pid_, 0) << "Xvfb did not start";
    }

    void TearDown() override {
        // Web processes may still be writing there; what they leave behind is only a leftover.
        std::error_code ignored;
        if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

  private:
    void start() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Ends with the test process, however that ends.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::close(fds[0]);
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24",
                     "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // Xvfb writes its display number and a line feed once it takes clients; a failed start
        // closes the pipe.
        std::string number;
        char ch = 0;
        while (::read(fds[0], &ch, 1) == 1 && ch != '\n')
            number += ch;
        ::close(fds[0]);
        if (number.empty()) {
            if (pid > 0) ::waitpid(pid, nullptr, 0);
            return;
        }
        pid_ = pid;
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("GDK_BACKEND", "x11", 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
        ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
        home_ = std::filesystem::temp_directory_path() /
                ("xvfb-test-home-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home_);
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
    }

    pid_t pid_ = -1;
    std::filesystem::path home_;
};

}  // namespace test_support

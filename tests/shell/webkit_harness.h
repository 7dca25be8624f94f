// A private Xvfb for the process and a small application context with a hand-made access table,
// for the shell tests that run real WebKitGTK.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <brotli/encode.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "shell/app.h"

namespace shell_test {

// Starts Xvfb once per process on a free display and ends it when the tests end.
class Display : public ::testing::Environment {
  public:
    static void ensure() {
        static Display* display = [] {
            auto* d = new Display;
            d->start();
            ::testing::AddGlobalTestEnvironment(d);  // gtest owns and tears it down
            return d;
        }();
        ASSERT_TRUE(display->pid_ > 0) << "Xvfb did not start";
    }

    void TearDown() override {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

  private:
    void start() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_t pid = fork();
        if (pid == 0) {
            // Ends with the test process, however that ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char ch;
        // Xvfb writes the display number and a line feed once it accepts clients.
        while (read(fds[0], &ch, 1) == 1 && ch != '\n')
            number += ch;
        close(fds[0]);
        if (number.empty()) {
            if (pid > 0) waitpid(pid, nullptr, 0);
            return;
        }
        pid_ = pid;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("GDK_BACKEND", "x11", 1);
        setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
        setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        // Keep the web views' folders out of the real home.
        auto home = std::filesystem::temp_directory_path() /
                    ("shell-test-home-" + std::to_string(getpid()));
        std::filesystem::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    }

    pid_t pid_ = -1;
};

// Brotli-compressed assets kept alive for the process.
inline shell::AssetEntry asset(std::string path, const std::string& body) {
    static std::deque<std::string> store;
    std::string out(BrotliEncoderMaxCompressedSize(body.size()) + 16, '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, body.size(),
                          reinterpret_cast<const std::uint8_t*>(body.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    const std::string& kept_path = store.emplace_back(std::move(path));
    const std::string& kept = store.emplace_back(std::move(out));
    return {kept_path, {reinterpret_cast<const unsigned char*>(kept.data()), kept.size()}};
}

// A local-origin grant of each key for windows matching `windows`.
inline void grant(shell::AccessTable& table, const std::string& key,
                  std::vector<std::string> windows) {
    shell::AccessGrant g;
    g.origin = shell::LocalOrigin{};
    for (const auto& w : windows)
        g.windows.push_back(*shell::LabelPattern::compile(w));
    table.allowed[key].push_back(std::move(g));
}

inline shell::AppContext context(std::vector<shell::AssetEntry> assets) {
    shell::AppContext ctx;
    ctx.config.identifier = "org.example.shelltest";
    ctx.identity.name = "Shell-test";
    ctx.identity.version = {2, 3, 4, "", ""};
    ctx.access.own_permissions = true;
    ctx.assets = std::make_unique<shell::AssetTable>(std::move(assets));
    return ctx;
}

// Ends a loop that would otherwise hang a broken test; removed with the guard, so that it never
// outlives the application it names.
class Bound {
  public:
    Bound(shell::App& app, unsigned seconds)
        : id_(g_timeout_add_seconds(
              seconds,
              [](gpointer data) -> gboolean {
                  std::fprintf(stderr, "test loop timed out\n");
                  static_cast<shell::App*>(data)->exit(99);
                  return G_SOURCE_REMOVE;
              },
              &app)) {}
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;
    ~Bound() {
        if (g_main_context_find_source_by_id(nullptr, id_)) g_source_remove(id_);
    }

  private:
    guint id_;
};

}  // namespace shell_test

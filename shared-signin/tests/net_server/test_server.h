// Runs net_server/server.py for one test: a scripted HTTPS server on loopback with a test CA.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shared_signin/net/sso_client.h"

extern char** environ;

namespace nettest {

namespace fs = std::filesystem;

inline fs::path make_temp_dir(const char* stem) {
    std::string pattern = (fs::temp_directory_path() / stem).string() + "-XXXXXX";
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

// One test CA per test process; the server makes it on its first start. Removed at exit.
inline const fs::path& certs_dir() {
    struct Dir {
        fs::path path = make_temp_dir("sso-certs");
        ~Dir() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    };
    static const Dir dir;
    return dir.path;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TestServer {
  public:
    // Starts the server with `replies` (the i-th connection gets the i-th, the last repeats).
    // Fails the running test when it is not listening within 15 s.
    explicit TestServer(const nlohmann::json& replies) {
        dir_ = make_temp_dir("sso-server");
        std::ofstream(dir_ / "script.json") << replies.dump();

        int in_pipe[2], out_pipe[2];
        if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
        const std::string certs = certs_dir().string(), dir = dir_.string();
        const std::string script = (dir_ / "script.json").string();
        std::vector<std::string> args = {MV_PYTHON, MV_NET_SERVER, "--certs",  certs,
                                         "--dir",   dir,           "--script", script};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, MV_PYTHON, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in_pipe[0]);
        close(out_pipe[1]);
        stdin_ = in_pipe[1];  // held open: the server ends when it closes
        if (rc != 0) {
            pid_ = -1;
            close(out_pipe[0]);
            ADD_FAILURE() << "cannot start " << MV_PYTHON;
            return;
        }
        port_ = read_port(out_pipe[0]);
        close(out_pipe[0]);
        if (port_ == 0) ADD_FAILURE() << "the test server did not come up";
    }

    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    ~TestServer() {
        if (stdin_ >= 0) close(stdin_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            int status = 0;
            while (waitpid(pid_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > until) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    int port() const { return port_; }
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
    static std::string ca_file() { return (certs_dir() / "ca.pem").string(); }
    shared_signin::SsoClient client() const {
        return shared_signin::sso_http_client({.origin = origin(), .ca_file = ca_file()});
    }

    // The raw requests received so far, in the order of their connections.
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        for (int i = 1; fs::exists(dir_ / request_name(i)); ++i) {
            out.push_back(read_file(dir_ / request_name(i)));
        }
        return out;
    }

    // Connections accepted so far, whether or not a request came on them.
    int connections() const {
        const std::string lines = read_file(dir_ / "connections");
        return static_cast<int>(std::count(lines.begin(), lines.end(), '\n'));
    }

  private:
    static std::string request_name(int i) { return "request-" + std::to_string(i) + ".bin"; }

    static int read_port(int fd) {
        std::string line;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (line.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return 0;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return 0;
            char buf[64];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) return 0;
            line.append(buf, static_cast<std::size_t>(n));
        }
        if (!line.starts_with("PORT ")) return 0;
        return std::atoi(line.c_str() + 5);
    }

    fs::path dir_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};

// A loopback port with nothing listening on it.
inline int closed_port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
        port = ntohs(addr.sin_port);
    }
    close(fd);  // nothing listens there now
    return port;
}

}  // namespace nettest

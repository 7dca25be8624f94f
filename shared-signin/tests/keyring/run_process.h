// Runs a program with a changed environment, collects its two streams and its exit status,
// and kills it when it outlives its time.
#pragma once

#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace shared_signin::testing_process {

struct Outcome {
    bool exited = false;  // false: killed by a signal (also by the time-out)
    int status = -1;      // exit status when exited
    bool timed_out = false;
    std::string out;
    std::string err;
};

// `env` changes the inherited environment: a value sets, nullopt unsets.
inline Outcome run(const std::vector<std::string>& argv,
                   const std::map<std::string, std::optional<std::string>>& env = {},
                   std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq != nullptr) vars[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    for (const auto& [name, value] : env) {
        if (value) {
            vars[name] = *value;
        } else {
            vars.erase(name);
        }
    }
    std::vector<std::string> env_texts;
    for (const auto& [name, value] : vars)
        env_texts.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& text : env_texts)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& arg : args)
        argp.push_back(arg.data());
    argp.push_back(nullptr);

    Outcome outcome;
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) return outcome;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (spawned != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        outcome.err = "spawn failed: " + std::string(std::strerror(spawned));
        return outcome;
    }

    auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int status = 0;
    bool reaped = false;
    // Reads until both streams close and the child is gone; a grandchild that keeps a stream
    // open does not hold the test once the child has ended and its output is drained.
    for (;;) {
        bool open_streams = fds[0].fd >= 0 || fds[1].fd >= 0;
        if (!reaped && ::waitpid(pid, &status, WNOHANG) == pid) reaped = true;
        if (std::chrono::steady_clock::now() >= deadline) {
            if (!reaped) {
                outcome.timed_out = true;
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                reaped = true;
            }
            break;
        }
        if (!open_streams && reaped) break;
        int ready = open_streams ? ::poll(fds, 2, 50) : (::usleep(10'000), 0);
        if (ready == 0 && reaped) break;
        if (ready <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }
    for (auto& fd : fds) {
        if (fd.fd >= 0) ::close(fd.fd);
    }
    outcome.exited = WIFEXITED(status);
    outcome.status = outcome.exited ? WEXITSTATUS(status) : -1;
    return outcome;
}

}  // namespace shared_signin::testing_process

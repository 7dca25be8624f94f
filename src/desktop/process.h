// Child processes of the shell: started with posix_spawnp, standard input inherited.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace desktop {

// What the child's standard output and standard error are connected to.
enum class ChildOutput { Inherit, Discard };

// Starts `program` (looked up on PATH when it holds no "/") with `args` after the program name,
// which is `name` when one is given. A failure answers the system's description of it.
base::Result<pid_t> start_child(const std::string& program, const std::vector<std::string>& args,
                                ChildOutput output, const std::string* name = nullptr);

// Runs the program and waits for it; answers the raw wait status.
base::Result<int> run_child(const std::string& program, const std::vector<std::string>& args,
                            ChildOutput output);

// Waits for the child at most `limit`: its raw wait status, or none while it still runs (it is
// then still the caller's to reap, see release_child).
std::optional<int> wait_child_for(pid_t pid, std::chrono::milliseconds limit);

// Starts the program without waiting; a detached thread reaps it so it never stays a zombie.
base::Status start_released_child(const std::string& program, const std::vector<std::string>& args,
                                  ChildOutput output, const std::string* name = nullptr);

// The reaping of start_released_child, for a child started some other way.
void release_child(pid_t pid);

// Runs `spawn` (one posix_spawn) under the user's own umask, which the child inherits: the
// process keeps a narrower one for the files of WebKit's processes.
int spawn_with_user_umask(const std::function<int()>& spawn);

// A child's argument vector: `name`, then `args`, then a null. It points into both.
std::vector<char*> child_argv(const std::string& name, const std::vector<std::string>& args);

}  // namespace desktop

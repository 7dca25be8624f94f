// The program's entry: command-line step, web-view environment, start address, title,
// application context and the event loop.
#pragma once

namespace desktop {

// Runs the process. A desktop run does not return: the process ends from the event loop.
int shell_main(int argc, char** argv);

// Sets the environment variable to "1"; a failure ends the process with the system's text.
void set_env_flag(const char* name);

}  // namespace desktop

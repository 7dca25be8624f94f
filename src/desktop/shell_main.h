// The program's entry: command-line step, web-view environment, start address, title,
// application context and the event loop.
#pragma once

namespace desktop {

// Runs the process. A desktop run does not return: the process ends from the event loop.
int shell_main(int argc, char** argv);

// Sets the environment variable to "1"; a failure ends the process with the system's text.
void set_env_flag(const char* name);

// Sets WEBKIT_DISABLE_DMABUF_RENDERER and WEBKIT_DISABLE_COMPOSITING_MODE to "1" where absent;
// a value the user gave, even an empty one, stays. Must run before the web view library starts.
void prepare_web_view_environment();

}  // namespace desktop

// The signed-out-elsewhere watcher of the main window: a thread ticking every 1.5 s and a
// handler ticking when the window gains the focus.
#pragma once

#include "panel/start_address.h"
#include "shell/window.h"

namespace signin {

// Checks the sign-out marker once. When it has moved past last_seen_signout: adopts it, clears
// the main window's website data and loads the start address as parsed. Answers whether the
// main window's web view still answers (false also when that load was refused).
bool signout_watch_tick(const shell::Window& main_window, const panel::StartAddress& start);

// The main window's event handler: ticks once when the window gains the focus.
void signout_focus_handler(const shell::WindowEvent& event, const shell::Window& main_window,
                           const panel::StartAddress& start);

// Body of the watcher thread; returns when the main window's web view no longer answers.
void signout_watcher_loop(shell::Window main_window, panel::StartAddress start);

}  // namespace signin

#include "signin/watcher.h"

#include <chrono>
#include <cstdint>
#include <thread>

#include "shared_signin/log.h"
#include "shared_signin/marker.h"
#include "shared_signin/runtime_folder.h"
#include "signin/last_seen.h"
#include "url/url.h"

namespace signin {

namespace {

constexpr std::chrono::milliseconds TICK_INTERVAL{1500};

}  // namespace

bool signout_watch_tick(const shell::Window& main_window, const panel::StartAddress& start) {
    // The folder is computed afresh: nothing about the environment is cached.
    const std::int64_t marker =
        shared_signin::read_signed_out_at(shared_signin::signin_runtime_dir());
    if (marker > last_seen_signout.load()) {
        last_seen_signout.exchange(marker);
        shared_signin::signin_log(
            "signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
        (void)main_window.clear_all_browsing_data();
        return main_window.load_url(std::string(start.url.href())).has_value();
    }
    const auto current = main_window.url();
    return current && url::parse(*current).has_value();
}

void signout_focus_handler(const shell::WindowEvent& event, const shell::Window& main_window,
                           const panel::StartAddress& start) {
    if (event.kind != shell::WindowEvent::Kind::FocusGained) return;
    (void)signout_watch_tick(main_window, start);
}

void signout_watcher_loop(shell::Window main_window, panel::StartAddress start) {
    do {
        std::this_thread::sleep_for(TICK_INTERVAL);
    } while (signout_watch_tick(main_window, start));
}

}  // namespace signin

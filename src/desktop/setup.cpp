#include "desktop/setup.h"

#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "base/die.h"
#include "desktop/init_script.h"
#include "desktop/locale.h"
#include "desktop/media.h"
#include "desktop/update.h"
#include "shared_signin/runtime_folder.h"
#include "signin/handoff.h"
#include "signin/watcher.h"
#include "url/url.h"

namespace desktop {

namespace {

constexpr std::string_view MAIN_LABEL = "main";
constexpr std::string_view BUILT_IN_PAGE = "index.html";

shell::WindowSettings main_window_settings(std::string address, std::string title,
                                           std::string init_script) {
    shell::WindowSettings window;
    window.label = std::string(MAIN_LABEL);
    window.url = std::move(address);
    window.title = std::move(title);
    window.inner_size = {1280, 800};
    window.min_inner_size = shell::Size{480, 360};
    window.maximized = true;
    window.init_scripts.push_back({std::move(init_script)});
    window.drag_drop_interception = false;
    return window;
}

}  // namespace

base::Result<std::string> main_window_address(std::string_view first_page) {
    if (!first_page.starts_with("http")) return std::string(BUILT_IN_PAGE);
    const auto parsed = url::parse(first_page);
    if (!parsed) return base::fail("invalid start address: the address does not parse");
    return std::string(parsed->href());
}

std::string main_window_address(const panel::StartAddress& start) {
    if (!start.text.starts_with("http")) return std::string(BUILT_IN_PAGE);
    return std::string(start.url.href());
}

std::optional<std::string> permission_host(const url::Url& start) {
    if (!start.has_host()) return std::nullopt;
    return std::string(start.hostname());
}

base::Status setup_shell(shell::App& app, const SetupCapture& capture) {
    // The update commands' state, registered empty (an existing one stays).
    app.manage(std::make_shared<UpdateSlot>());

    // The first page, from the shared sign-in hand-off (none: the start address); may block on the
    // keyring, the device lock and the network.
    const std::optional<std::string> handoff = signin::startup_handoff(capture.start);

    // The address the main window loads; a hand-off page that does not parse ends the run.
    const base::Result<std::string> address =
        handoff ? main_window_address(*handoff) : main_window_address(capture.start);
    if (!address) base::die(address.error(), 1);

    // The page script and its globals carry the start address as typed, never the hand-off
    // address.
    std::string script = main_init_script(capture.start.text, boot_language());

    // The main window.
    auto main_window =
        app.build_window(main_window_settings(*address, capture.window_title, std::move(script)));
    if (!main_window) return base::fail(main_window.error());

    // Media capture and, for a web start address, its permission policy; failing to reach the web
    // view is ignored.
    (void)main_window->with_webview([](WebKitWebView* view) { enable_media_capture(view); });
    if (capture.start.text.starts_with("http"))
        install_permission_policy(permission_host(capture.start.url), *main_window);

    // The signed-out-elsewhere watcher, only while shared sign-in is on.
    if (shared_signin::shared_signin_enabled()) {
        (void)main_window->on_window_event(
            [window = *main_window, start = capture.start](const shell::WindowEvent& e) {
                signin::signout_focus_handler(e, window, start);
            });
        try {
            std::thread(signin::signout_watcher_loop, *main_window, capture.start).detach();
        } catch (const std::system_error&) {
            base::die("failed to spawn thread", 1);
        }
    }
    return {};
}

}  // namespace desktop

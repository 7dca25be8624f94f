// Windows of the shell: the settings a window is built from and the handle callers keep.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/context.h"
#include "url/url.h"

typedef struct _WebKitWebView WebKitWebView;

namespace shell {

// Sizes and positions in physical pixels unless a name says logical.
struct Size {
    std::int64_t width = 0, height = 0;
};
struct Position {
    std::int64_t x = 0, y = 0;
};

// One monitor as GDK reports it, in physical pixels.
struct Monitor {
    std::string name;
    Position position;
    Size size;
    Position work_area_position;
    Size work_area_size;
    double scale_factor = 1.0;
};

// A script run in the top frame only, at document start, on every load.
struct InitScript {
    std::string source;
};

// What a window and its one web view are built from. `url` is an absolute address ("https://…",
// "data:…") or a path of the embedded front end ("index.html") served under the app scheme.
struct WindowSettings {
    std::string label;
    std::string url;
    std::string title;
    Size inner_size{800, 600};           // logical
    std::optional<Size> min_inner_size;  // logical
    bool maximized = false;
    bool focused = true;
    bool visible = true;
    bool decorations = true;
    std::vector<InitScript> init_scripts;
    // On would let the shell take drops for itself; this shell only supports off, so drops
    // always reach the page's own drag-and-drop handling.
    bool drag_drop_interception = false;
    std::optional<Icon> icon;  // else the context's default window icon
    bool devtools = false;     // the web inspector may be opened
};

// Something that happened to a window; handlers run on the main thread.
struct WindowEvent {
    enum class Kind { FocusGained, FocusLost, Resized, Moved, CloseRequested, Destroyed };
    Kind kind;
};

namespace detail {
struct WindowState;
struct Document;
}  // namespace detail

// A cheap, copyable handle on one window and its web view, usable from any thread. Every
// operation runs on the main thread (marshalled and awaited when called elsewhere) and fails
// with "window closed" once the window is gone.
//
// A handle given with a page call also names the document that made the call: its
// page_address() is that document's, and fails once the web view has committed another.
class Window {
  public:
    explicit Window(std::shared_ptr<detail::WindowState> state,
                    std::shared_ptr<const detail::Document> document = nullptr);

    const std::string& label() const;
    bool is_alive() const;

    base::Status show() const;
    base::Status hide() const;
    base::Status focus() const;  // presents the window
    base::Status maximize() const;
    base::Status unmaximize() const;
    base::Status minimize() const;
    base::Status set_fullscreen(bool on) const;
    base::Status set_inner_size(double width, double height) const;  // logical
    base::Status center() const;
    base::Status close() const;
    base::Status set_decorations(bool on) const;
    base::Status set_title(std::string title) const;

    // The web view: load an address (as text, absolute or a front-end path), read its
    // current top-level address, and drop every kind of website data of any age (waits for it).
    base::Status load_url(std::string url) const;
    base::Result<std::string> url() const;
    // The address of the committed document as it was committed (after redirects), or of the
    // calling document for a handle given with a call; fails when there is none, or when the
    // calling document is no longer the committed one.
    base::Result<std::string> page_address() const;
    // The same address as parsed at the commit; fails also when it could not be parsed.
    base::Result<url::Url> page_url() const;
    base::Status clear_all_browsing_data() const;
    // Runs `fn` on the main thread with the platform web view.
    base::Status with_webview(std::function<void(WebKitWebView*)> fn) const;

    // Registers a handler for this window's events; it lives as long as the window.
    base::Status on_window_event(std::function<void(const WindowEvent&)> handler) const;

    // Queries, physical pixels.
    base::Result<Size> inner_size() const;
    base::Result<Size> outer_size() const;
    base::Result<Position> inner_position() const;
    base::Result<Position> outer_position() const;
    base::Result<double> scale_factor() const;
    base::Result<bool> is_fullscreen() const;
    base::Result<bool> is_minimized() const;
    base::Result<bool> is_maximized() const;
    base::Result<bool> is_focused() const;
    base::Result<bool> is_decorated() const;
    base::Result<bool> is_resizable() const;
    base::Result<bool> is_visible() const;
    base::Result<std::string> title() const;
    base::Result<std::optional<Monitor>> current_monitor() const;

    // Web-view area inside the window, physical pixels.
    base::Result<Position> webview_position() const;
    base::Result<Size> webview_size() const;

    const std::shared_ptr<detail::WindowState>& state() const { return state_; }

  private:
    std::shared_ptr<detail::WindowState> state_;
    std::shared_ptr<const detail::Document> document_;
};

}  // namespace shell

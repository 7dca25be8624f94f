// Internal state of the shell layer, shared by its .cpp files only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app.h"
#include "shell/page_api_script.h"
#include "url/url.h"

namespace shell::detail {

// Listeners one document may hold of each kind (event, app).
inline constexpr std::size_t LISTENER_CAP = 10000;
inline constexpr char TOO_MANY_LISTENERS[] = "this page has too many listeners";
inline constexpr char WINDOW_CLOSED[] = "window closed";

// Work queued for the main loop from any thread. Closed when the loop ends: queued work is then
// dropped, which wakes every waiter with a failure instead of leaving it blocked.
class MainQueue : public std::enable_shared_from_this<MainQueue> {
  public:
    bool post(std::function<void()> fn);
    // Runs `fn` on the main thread and waits; inline when already there. False when the loop
    // is gone (or goes away before running it).
    bool call(const std::function<void()>& fn);
    bool on_main_thread() const { return std::this_thread::get_id() == main_id_.load(); }
    void set_main_thread(std::thread::id id) { main_id_ = id; }
    void open();
    void close();
    bool is_open() const;

  private:
    static gboolean drain(gpointer data);
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool open_ = true;
    bool scheduled_ = false;
    std::atomic<std::thread::id> main_id_{std::this_thread::get_id()};
};

// Threads started on demand up to `max`; stop() drops queued work and joins the threads.
class ThreadPool {
  public:
    explicit ThreadPool(std::size_t max) : max_(max) {}
    ~ThreadPool() { stop(); }
    void submit(std::function<void()> task);
    void stop();

  private:
    void work();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    std::size_t max_, idle_ = 0;
    bool stopping_ = false;
};

struct EventListener {
    std::string event;
    std::int64_t id;
};

// One document of a web view, from its commit until the next commit: the address it was
// committed at (parsed once) and the secret its page API sends with every call. See
// on_load_changed in window.cpp for why calls are tied to documents this way.
struct Document {
    std::string token;
    std::string address;
    std::optional<url::Url> url;
    bool local = false;  // a page of the embedded front end
};

// One window with its web view. GTK pointers are touched on the main thread only.
struct WindowState {
    std::string label;
    AppCore* core = nullptr;
    std::shared_ptr<MainQueue> queue;
    std::atomic<bool> alive{false};
    GtkWindow* window = nullptr;
    WebKitWebView* webview = nullptr;
    bool devtools = false;
    int last_x = 0, last_y = 0, last_width = 0, last_height = 0;
    std::vector<std::function<void(const WindowEvent&)>> handlers;  // main thread only
    // The committed document and what it registered; replaced at each commit. Main thread only.
    std::shared_ptr<const Document> document;
    std::vector<EventListener> listeners;
    std::vector<EventListener> app_listeners;
};

// The answer channel of one page call.
struct ReplyState {
    std::string command;
    std::atomic<bool> answered{false};
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* jsc = nullptr;
    std::shared_ptr<MainQueue> queue;
    ~ReplyState();
    // Delivers the answer or the error text; main thread only.
    void deliver(const nlohmann::json& value);
    void deliver_error(const std::string& text);
};

struct AppCore {
    App* app = nullptr;
    AppContext context;
    std::string invoke_key;
    InvokeHandler handler;
    SetupHook setup;
    // The context's front-end address, parsed once; none when it is not an address, and then
    // no page is the front end's.
    std::optional<url::Url> frontend;
    std::shared_ptr<MainQueue> queue = std::make_shared<MainQueue>();

    enum class LoopState { NotStarted, Running, Ended };
    std::mutex loop_mutex;
    LoopState loop_state = LoopState::NotStarted;
    bool quit_requested = false;
    int exit_status = 0;
    GMainLoop* loop = nullptr;

    mutable std::mutex state_mutex;
    std::map<std::type_index, std::shared_ptr<void>> states;

    mutable std::mutex registry_mutex;
    std::vector<std::shared_ptr<WindowState>> windows;  // in order of building

    std::mutex pools_mutex;
    std::unique_ptr<ThreadPool> async_pool, blocking_pool;

    // Main thread only.
    WebKitWebContext* web_context = nullptr;
    GdkPixbuf* default_icon = nullptr;
    std::int64_t next_app_listener = 1;

    std::mutex channel_mutex;
    std::map<std::uint32_t, std::vector<nlohmann::json>> channels;
    std::uint32_t next_channel = 1;

    std::shared_ptr<WindowState> find_window(std::string_view label) const;
    void quit(int status);
};

// Main-thread parts, in their own files.
base::Result<WebKitWebContext*> web_context(AppCore& core);
base::Result<Window> build_window_on_main(AppCore& core, const WindowSettings& settings);
void register_app_scheme(AppCore& core, WebKitWebContext* context);
// A pixbuf copy of an RGBA icon; none when its size and pixels disagree.
GdkPixbuf* pixbuf_from(const Icon& icon);
// The full address for a window's `url` setting (absolute, or a front-end path).
std::string resolve_window_url(const AppCore& core, std::string_view url);
// The page-API script of one web view, its names, invoke key and label filled in.
std::string page_api_script(const AppCore& core, std::string_view label);
// Runs the script that gives the committed document's token to the page API that asked, named
// by the random number it asked with.
void hand_over_token(const WindowState& state, std::string_view asker);
// Entry of a page call received by a web view's message handler.
void receive_call(const std::shared_ptr<WindowState>& window, JSCValue* message,
                  WebKitScriptMessageReply* reply);
// Events to the listening pages of every window (label empty) or of one. The payload is JSON
// text, so a sender's key order reaches the page as the sender wrote it.
void deliver_event(AppCore& core, std::string_view label, const std::string& event,
                   std::string_view payload_json);
// Compact JSON text of an event payload; invalid UTF-8 becomes U+FFFD.
template <class Json>
std::string payload_text(const Json& payload) {
    return payload.dump(-1, ' ', false, Json::error_handler_t::replace);
}
// Runs `fn` with the window on the main thread, or fails with "window closed".
base::Status on_window(const WindowState& state, const std::function<base::Status()>& fn);

// The answer as the page receives it: a JavaScript value made in `context` (texts that are not
// UTF-8 get U+FFFD, as in JSON text).
JSCValue* answer_value(JSCContext* context, const nlohmann::json& value);

}  // namespace shell::detail

// The application: loop, registry, state, pools, events and channels.
#include "shell/app.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "shell/data_dir.h"
#include "shell/detail/core.h"

namespace shell {

namespace detail {

// The shared pointer is copied under the lock, so the caller's window state stays valid even if
// the registry drops the window later. Null means that no window has this label.
std::shared_ptr<WindowState> AppCore::find_window(std::string_view label) const {
    std::lock_guard lock(registry_mutex);
    for (const auto& w : windows)
        if (w->label == label) return w;
    return nullptr;
}

// The lock makes loop_state and the loop pointer change together for every caller, since run_loop
// updates them under the same mutex. The status is stored in each state, and run_loop answers it
// once the loop has ended.
void AppCore::quit(int status) {
    std::lock_guard lock(loop_mutex);
    exit_status = status;
    switch (loop_state) {
        case LoopState::NotStarted:
            quit_requested = true;
            break;
        case LoopState::Running:
            g_main_loop_quit(loop);
            break;
        case LoopState::Ended:
            // No loop is left to hand the status to a caller, so the process ends here. _exit
            // skips the stdio cleanup, hence the flush before it.
            std::fflush(nullptr);
            _exit(status);
    }
}

// Created on the first successful call and cached in the core, which holds the reference until
// ~App. A failure caches nothing, so the next call tries again.
base::Result<WebKitWebContext*> web_context(AppCore& core) {
    if (core.web_context) return core.web_context;
    auto folders = prepare_webview_folders(core.context.config.identifier);
    if (!folders) return base::fail(folders.error());
    // Before the first web view: WebKit's processes are started with the umask of that moment.
    keep_webkit_files_private();
    WebKitWebContext* context = nullptr;
    if (*folders) {
        // Both bases given as absolute paths: WebKit derives every store from them (storage,
        // caches, HSTS, service workers), and nothing falls back to a folder of its own choice,
        // which a relative XDG variable would put under the working folder.
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", (*folders)->data.c_str(), "base-cache-directory",
            (*folders)->cache.c_str(), nullptr);
        std::string cookies = (*folders)->data + "/cookies.sqlite";
        // WebKit keeps cookies in memory unless a persistent store is named, so the data folder
        // alone would not preserve them.
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
            WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        context = webkit_web_context_new_with_website_data_manager(manager);
        // The context holds its own reference to the manager; this drops the one from the
        // constructor.
        g_object_unref(manager);
    } else {
        context = webkit_web_context_new();
    }
    // Comes before the caching below, so no later caller gets a context on which this step has not
    // run.
    register_app_scheme(core, context);
    core.web_context = context;
    return context;
}

namespace {

// GDK measures in logical pixels, while Monitor carries physical ones, so every coordinate and
// length is multiplied by the scale. A 1920x1080 geometry at x = 1920 with scale 2 becomes
// 3840x2160 at x = 3840.
Monitor monitor_info(GdkMonitor* monitor) {
    Monitor m;
    const char* maker = gdk_monitor_get_manufacturer(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    if (maker) m.name = maker;
    // The space is added only between two parts: "Acme" and "X1" give "Acme X1", a missing maker
    // gives "X1", and with neither the name stays empty.
    if (model) m.name += (m.name.empty() ? "" : " ") + std::string(model);
    int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle g, w;
    gdk_monitor_get_geometry(monitor, &g);
    gdk_monitor_get_workarea(monitor, &w);
    // Widened to 64 bits before the multiplication, so the product cannot overflow an int.
    m.position = {std::int64_t{g.x} * scale, std::int64_t{g.y} * scale};
    m.size = {std::int64_t{g.width} * scale, std::int64_t{g.height} * scale};
    m.work_area_position = {std::int64_t{w.x} * scale, std::int64_t{w.y} * scale};
    m.work_area_size = {std::int64_t{w.width} * scale, std::int64_t{w.height} * scale};
    m.scale_factor = scale;
    return m;
}

}  // namespace

}  // namespace detail

App::App(AppContext context, std::string invoke_key, InvokeHandler handler, SetupHook setup)
    : core_(std::make_unique<detail::AppCore>()) {
    // The core keeps a plain pointer back to this object, which therefore must stay at one
    // address; the deleted copy operations ensure that.
    core_->app = this;
    core_->context = std::move(context);
    core_->invoke_key = std::move(invoke_key);
    core_->handler = std::move(handler);
    core_->setup = std::move(setup);
    if (auto frontend = url::parse(core_->context.names.frontend_address))
        core_->frontend = std::move(*frontend);
}

App::~App() {
    // Closed first: a worker waiting for the loop is woken before the pools are joined.
    core_->queue->close();
    // Joined outside the lock: a finishing task may still ask for a pool.
    std::unique_ptr<detail::ThreadPool> async, blocking;
    {
        // Held only while the pointers are moved out; spawn and submit_blocking take the same
        // mutex.
        std::lock_guard lock(core_->pools_mutex);
        async = std::move(core_->async_pool);
        blocking = std::move(core_->blocking_pool);
    }
    async.reset();
    blocking.reset();
    // Plain GObject references without a smart pointer, so they are released by hand. Either is
    // null if it was never created.
    if (core_->web_context) g_object_unref(core_->web_context);
    if (core_->default_icon) g_object_unref(core_->default_icon);
}

// Neither ~App nor static destructors run on this path, because _exit leaves at once; buffered
// output is therefore flushed first.
void App::run() {
    int status = run_loop();
    std::fflush(nullptr);
    _exit(status);
}

int App::run_loop() {
    auto& core = *core_;
    // GTK is initialized once per process, however many App objects or run_loop calls there are.
    // The static result makes later calls report the same outcome.
    static std::once_flag gtk_once;
    static bool gtk_ok = false;
    std::call_once(gtk_once, [] { gtk_ok = gtk_init_check(nullptr, nullptr); });
    if (!gtk_ok) {
        std::fprintf(stderr, "cannot open a display: GTK could not be initialized\n");
        return 1;
    }
    // The queue learns its main thread before it opens, because calls from that thread run inline
    // instead of waiting for the loop.
    core.queue->set_main_thread(std::this_thread::get_id());
    core.queue->open();
    if (!core.default_icon)
        if (core.context.default_window_icon)
            core.default_icon = detail::pixbuf_from(*core.context.default_window_icon);
    {
        // The loop pointer and the Running state are published under one lock, so quit cannot see
        // Running without a loop to stop.
        std::lock_guard lock(core.loop_mutex);
        core.loop = g_main_loop_new(nullptr, FALSE);
        core.loop_state = detail::AppCore::LoopState::Running;
        if (core.quit_requested) g_main_loop_quit(core.loop);
    }
    // The setup hook runs once the loop turns, before any window exists.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            // The raw pointer holds because run_loop, a member of the same App, is still on the
            // stack while the loop dispatches this.
            auto& app = *static_cast<App*>(data);
            auto& core = app.core();
            // Without a hook the default Status counts as success. On failure quit can take
            // loop_mutex, which run_loop has released by now, and run_loop then answers 1.
            base::Status status = core.setup ? core.setup(app) : base::Status{};
            if (!status) {
                std::fprintf(stderr, "Failed to setup app: %s\n", status.error().c_str());
                core.quit(1);
            }
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_main_loop_run(core.loop);
    {
        std::lock_guard lock(core.loop_mutex);
        // From here on quit ends the process directly and no longer touches the loop, which is
        // released below.
        core.loop_state = detail::AppCore::LoopState::Ended;
    }
    core.queue->close();

    // Tear down what the loop leaves behind, for callers that go on living.
    std::vector<std::shared_ptr<detail::WindowState>> left;
    {
        std::lock_guard lock(core.registry_mutex);
        // Destroying a widget runs its signal handlers. Working on a copy outside the lock lets a
        // handler take registry_mutex or change the list without a deadlock or a broken iteration.
        left = core.windows;
    }
    for (auto& w : left)
        if (w->alive && w->window) gtk_widget_destroy(GTK_WIDGET(w->window));
    // Dispatches what the destruction left pending and stops as soon as nothing is ready, since
    // FALSE forbids blocking.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_main_loop_unref(core.loop);
    core.loop = nullptr;
    return core.exit_status;
}

void App::exit(int status) {
    core_->quit(status);
}

const AppContext& App::context() const {
    return core_->context;
}

// try_emplace keeps the first value stored for a type; a later one is discarded without an error.
void App::manage_any(std::type_index type, std::shared_ptr<void> value) {
    std::lock_guard lock(core_->state_mutex);
    core_->states.try_emplace(type, std::move(value));
}

// Null when nothing was stored for the type. The cast back in state() is sound because manage()
// files each value under the same type T.
std::shared_ptr<void> App::state_any(std::type_index type) const {
    std::lock_guard lock(core_->state_mutex);
    auto it = core_->states.find(type);
    return it == core_->states.end() ? nullptr : it->second;
}

std::optional<Window> App::window(std::string_view label) const {
    if (auto state = core_->find_window(label)) return Window(state);
    return std::nullopt;
}

// A snapshot in registry order; windows opened or closed afterwards do not change it.
std::vector<Window> App::windows() const {
    std::lock_guard lock(core_->registry_mutex);
    std::vector<Window> out;
    for (const auto& w : core_->windows)
        out.emplace_back(w);
    return out;
}

base::Result<Window> App::build_window(const WindowSettings& settings) {
    if (on_main_thread()) {
        // On the main thread run_on_main runs the function inline, so the loop's state is tested
        // here. The lock ends with this block, before the window is built.
        std::lock_guard lock(core_->loop_mutex);
        if (core_->loop_state != detail::AppCore::LoopState::Running) return base::fail(LOOP_GONE);
    }
    return run_on_main([&] { return detail::build_window_on_main(*core_, settings); });
}

base::Result<std::optional<Monitor>> App::primary_monitor() {
    return run_on_main([]() -> std::optional<Monitor> {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* m = gdk_display_get_primary_monitor(display);
        // GDK may know no primary monitor, as on Wayland. The first monitor then stands in, and an
        // empty optional means there is none at all.
        if (!m) m = gdk_display_get_monitor(display, 0);
        if (!m) return std::nullopt;
        return detail::monitor_info(m);
    });
}

base::Result<std::vector<Monitor>> App::available_monitors() {
    return run_on_main([] {
        std::vector<Monitor> out;
        GdkDisplay* display = gdk_display_get_default();
        for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
            out.push_back(detail::monitor_info(gdk_display_get_monitor(display, i)));
        return out;
    });
}

base::Result<std::optional<Monitor>> App::monitor_from_point(double x, double y) {
    auto all = available_monitors();
    if (!all) return base::fail(all.error());
    // Ranges are half-open, so adjoining monitors never both claim an edge: with widths of 1920
    // side by side from 0, x = 1919.5 falls in the first and x = 1920 in the second. Where
    // monitors overlap, the first listed wins.
    for (auto& m : *all)
        if (x >= double(m.position.x) && x < double(m.position.x + m.size.width) &&
            y >= double(m.position.y) && y < double(m.position.y + m.size.height))
            return std::optional<Monitor>(m);
    // A point outside every monitor is a success with an empty optional, not an error.
    return std::optional<Monitor>{};
}

base::Result<Position> App::cursor_position() {
    return run_on_main([]() -> base::Result<Position> {
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return base::fail("no pointer device");
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
        // Scaled by the monitor under the pointer, to match the physical pixels of monitor_info:
        // (100, 50) at scale 2 becomes (200, 100). Without such a monitor the factor is 1.
        int scale = m ? gdk_monitor_get_scale_factor(m) : 1;
        return Position{std::int64_t{x} * scale, std::int64_t{y} * scale};
    });
}

base::Result<std::optional<Monitor>> Window::current_monitor() const {
    auto state = state_;
    std::optional<base::Result<std::optional<Monitor>>> out;
    // A quick refusal on the calling thread. The test is repeated inside the call because the
    // window may close while the call waits for the main thread.
    if (!state->alive) return base::fail(detail::WINDOW_CLOSED);
    bool ran = state->queue->call([&] {
        if (!state->alive) {
            out.emplace(base::fail(detail::WINDOW_CLOSED));
            return;
        }
        GtkWidget* widget = GTK_WIDGET(state->window);
        GdkWindow* gdk = gtk_widget_get_window(widget);
        // A widget that is not yet realized has no GdkWindow; the answer is then an empty optional
        // rather than an error.
        GdkMonitor* m =
            gdk ? gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), gdk) : nullptr;
        out.emplace(m ? std::optional<Monitor>(detail::monitor_info(m)) : std::nullopt);
    });
    if (!ran || !out) return base::fail(detail::WINDOW_CLOSED);
    return std::move(*out);
}

bool App::on_main_thread() const {
    return core_->queue->on_main_thread();
}

bool App::post(std::function<void()> fn) {
    return core_->queue->post(std::move(fn));
}

bool App::call_on_main(const std::function<void()>& fn) {
    return core_->queue->call(fn);
}

void App::spawn(std::function<void()> task) {
    std::lock_guard lock(core_->pools_mutex);
    // Created under the mutex, so two first callers cannot each start a pool.
    if (!core_->async_pool) core_->async_pool = std::make_unique<detail::ThreadPool>(4);
    core_->async_pool->submit(std::move(task));
}

// A pool apart from that of spawn, so long blocking tasks do not occupy the asynchronous workers.
void App::submit_blocking(std::function<void()> task) {
    std::lock_guard lock(core_->pools_mutex);
    if (!core_->blocking_pool) core_->blocking_pool = std::make_unique<detail::ThreadPool>(16);
    core_->blocking_pool->submit(std::move(task));
}

void App::emit(std::string event, const nlohmann::ordered_json& payload) {
    // The payload is turned into text on the calling thread, so the caller's reference need not
    // outlive this call.
    post([core = core_.get(), event = std::move(event), text = detail::payload_text(payload)] {
        detail::deliver_event(*core, {}, event, text);
    });
}

void App::emit_to(std::string label, std::string event, const nlohmann::ordered_json& payload) {
    post([core = core_.get(), label = std::move(label), event = std::move(event),
          text = detail::payload_text(payload)] {
        detail::deliver_event(*core, label, event, text);
    });
}

std::uint32_t App::open_channel() {
    std::lock_guard lock(core_->channel_mutex);
    std::uint32_t id = core_->next_channel++;
    // Indexing inserts an empty buffer. Without it send_on_channel would answer "not found" until
    // something else created the entry.
    core_->channels[id];
    return id;
}

base::Status App::send_on_channel(std::uint32_t id, nlohmann::json data) {
    std::lock_guard lock(core_->channel_mutex);
    auto it = core_->channels.find(id);
    if (it == core_->channels.end())
        return base::fail("channel " + std::to_string(id) + " not found");
    // Data is appended under the lock and so keeps the order in which senders obtained it.
    it->second.push_back(std::move(data));
    return {};
}

}  // namespace shell

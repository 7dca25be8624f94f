// Windows: building a GtkWindow with its web view, and the handle's operations.
#include "shell/window.h"

#include <cmath>
#include <cstdio>

#include "shell/detail/core.h"

namespace shell::detail {

namespace {

// Runs `fn` on the main thread while the window lives; the answer of a gone window or loop is
// an error either way.
template <class T, class F>
base::Result<T> with_window(const WindowState& state, F&& fn) {
    // This early test spares a trip through the queue. The one inside the task decides, since the
    // window may be destroyed while the task waits its turn.
    if (!state.alive) return base::fail(WINDOW_CLOSED);
    std::optional<base::Result<T>> out;
    // The call blocks until the task has run or been dropped, which is why the task, and the
    // lambdas callers pass in, may capture locals by reference.
    bool ran = state.queue->call([&] {
        if (!state.alive)
            out.emplace(base::fail(WINDOW_CLOSED));
        else
            out.emplace(fn());
    });
    // The queue was closed, or it dropped the task before running it; callers get the same error
    // as for a closed window.
    if (!ran || !out) return base::fail(WINDOW_CLOSED);
    return std::move(*out);
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// expanded again: "a" to "aa" turns "aba" into "aabaa". `from` must not be empty, as an empty
// string matches everywhere.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Gives the text as a quoted, escaped JSON literal that can be pasted into a script. Invalid UTF-8
// becomes the replacement character; with the default error handler the dump would throw instead.
std::string js_string(std::string_view text) {
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The script runs in the top frame only, so embedded frames don't get it, and before the page's
// own scripts. The two null lists mean no address is singled out or excluded. The manager keeps
// its own reference, hence the unref.
void add_script(WebKitUserContentManager* manager, const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

// Held by the signal connection so the state outlives the GTK window.
struct Holder {
    std::shared_ptr<WindowState> state;
};

// Calls the handlers in the order they were registered. The copy also matters when a handler
// destroys the window, because on_destroy clears the original list while this loop is still
// running.
void dispatch(WindowState& state, WindowEvent::Kind kind) {
    // A handler may register another; iterate over a copy.
    auto handlers = state.handlers;
    for (auto& handler : handlers)
        handler(WindowEvent{kind});
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    dispatch(*static_cast<Holder*>(data)->state, WindowEvent::Kind::FocusGained);
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    dispatch(*static_cast<Holder*>(data)->state, WindowEvent::Kind::FocusLost);
    return FALSE;
}

// GTK sends one event for moves and resizes alike, and may repeat it with nothing changed, so the
// last known geometry decides what to report. Going from 800x600 at (0, 0) to 900x600 at (10, 0)
// gives Moved, then Resized.
gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto& state = *static_cast<Holder*>(data)->state;
    if (event->x != state.last_x || event->y != state.last_y) {
        // The new values are stored before the handlers run, so a handler that causes another
        // configure event is compared with the current geometry.
        state.last_x = event->x;
        state.last_y = event->y;
        dispatch(state, WindowEvent::Kind::Moved);
    }
    if (event->width != state.last_width || event->height != state.last_height) {
        state.last_width = event->width;
        state.last_height = event->height;
        dispatch(state, WindowEvent::Kind::Resized);
    }
    return FALSE;
}

// Returning FALSE lets GTK go on to its default action, which destroys the window and so leads to
// on_destroy. Handlers are told of the request but have no return value to stop it with.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    dispatch(*static_cast<Holder*>(data)->state, WindowEvent::Kind::CloseRequested);
    return FALSE;
}

// Takes the window out of service: marks it dead, tells the handlers, drops what belonged to the
// page, and leaves the registry.
void on_destroy(GtkWidget*, gpointer data) {
    // A counted copy, because erasing the registry entry below may drop another of the references
    // that keep the state alive.
    std::shared_ptr<WindowState> state = static_cast<Holder*>(data)->state;
    // GTK may emit "destroy" more than once for a widget; the flag makes the teardown run a single
    // time.
    if (!state->alive) return;
    // Cleared before the handlers run, so an operation they try on this window returns
    // WINDOW_CLOSED instead of touching a widget under destruction.
    state->alive = false;
    dispatch(*state, WindowEvent::Kind::Destroyed);
    // Must follow the dispatch, or nobody would hear Destroyed. It also breaks a circle: a handler
    // that captured a Window holds the state that holds the handler.
    state->handlers.clear();
    state->window = nullptr;
    state->webview = nullptr;
    state->document.reset();
    state->listeners.clear();
    state->app_listeners.clear();
    AppCore& core = *state->core;
    bool last = false;
    {
        // The removal and the emptiness test share one lock, so no window can be registered
        // between them.
        std::lock_guard lock(core.registry_mutex);
        std::erase(core.windows, state);
        last = core.windows.empty();
    }
    // The application ends with its last window, as long as the loop is still running.
    if (last) {
        std::lock_guard lock(core.loop_mutex);
        if (core.loop_state != AppCore::LoopState::Running) return;
    }
    // Called with both locks released, so quit is free to take either of them.
    if (last) core.quit(0);
}

void on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                gpointer data) {
    receive_call(static_cast<Holder*>(data)->state, value, reply);
}

// TRUE tells WebKit that the reply is taken care of, which lets receive_call answer after this
// handler has returned.
gboolean on_message_with_reply(WebKitUserContentManager* manager, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer data) {
    on_message(manager, value, reply, data);
    return TRUE;
}

// A call is judged by the document that posted it, and only while that document is the one
// the web view has committed. The web view's address cannot tell: it already names the page
// being loaded while the old document still runs and posts, and after a cross-site navigation
// WebKit may swap the web process, whose old document's messages can arrive after the new page
// committed. So every committed document gets a fresh random token, which every call carries;
// the shell hands it to the page API by a script it runs in the web view when the document
// asks (hand_over_token). The script reaches only the process that committed, at or after the
// new document (a later one, in the same process, whose commit the shell has then seen before
// any of its calls), so no earlier document and no other process can hold the token of the
// document being judged; a later document ignores it, as the script names the asker's own
// random number. The address recorded here at the commit, after any redirect, is the
// document's own. Other ways were weaker: a generation number the page sends can be guessed by
// any page holding the invoke key, and a web-process extension stamping messages would need a
// module loaded into every web process. The script runs only when asked, because running one
// starts the engine's script context in this process, some 6 MiB that a page making no call
// never needs.
void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer data) {
    // Earlier load events come while the old document is still in place; replacing the record then
    // would cut off its calls too soon.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto& state = *static_cast<Holder*>(data)->state;
    // A new object is made for each commit and never reused, so comparing pointers tells documents
    // apart even when the same address is reloaded. page_address and page_url rely on this.
    auto document = std::make_shared<Document>();
    document->token = generate_invoke_key();
    if (const char* uri = webkit_web_view_get_uri(webview)) document->address = uri;
    if (auto parsed = url::parse(document->address)) document->url = std::move(*parsed);
    const auto& frontend = state.core->frontend;
    // Stays false when the address did not parse or no front end is set, so such a page does not
    // count as local.
    document->local = document->url && frontend && is_local_origin(*document->url, *frontend);
    state.document = document;
    // A new document has none of the old one's listeners.
    state.listeners.clear();
    state.app_listeners.clear();
}

// Runs when the closure is released, by a disconnect or with the instance, and drops that
// connection's share of the state.
void free_holder(gpointer data, GClosure*) {
    delete static_cast<Holder*>(data);
}

// Every connection gets a Holder of its own, freed by its own closure. Sharing one between signals
// would delete it twice. The callback is cast without a check, so its parameters must match the
// signal's signature.
template <class F>
void connect(gpointer instance, const char* signal, F callback,
             const std::shared_ptr<WindowState>& state) {
    g_signal_connect_data(instance, signal, G_CALLBACK(callback), new Holder{state}, free_holder,
                          GConnectFlags(0));
}

// GTK's scale is a whole number. The window pointer is null after on_destroy, so this and
// has_state belong inside with_window.
int scale_of(const WindowState& state) {
    return gtk_widget_get_scale_factor(GTK_WIDGET(state.window));
}

// Before the window is realized there is no GdkWindow to ask, and the answer is false.
bool has_state(const WindowState& state, GdkWindowState flag) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(state.window));
    return gdk && (gdk_window_get_state(gdk) & flag);
}

}  // namespace

// Expects tightly packed RGBA, four bytes a pixel: a 32x32 icon needs exactly 32 * 32 * 4 = 4096
// bytes. An empty icon or any other length gives null. The caller owns the result.
GdkPixbuf* pixbuf_from(const Icon& icon) {
    std::size_t bytes = std::size_t{icon.width} * icon.height * 4;
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != bytes) return nullptr;
    // g_bytes_new copies the pixels, so the pixbuf does not depend on the icon's lifetime.
    GBytes* data = g_bytes_new(icon.rgba.data(), bytes);
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(data, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width) * 4);
    g_bytes_unref(data);
    return pixbuf;
}

// An address that parses alone is taken unchanged. Anything else is joined to the front end as a
// relative reference, and if there is no front end or the join fails, the configured front end
// address is used, so a bad address does not surface as an error.
std::string resolve_window_url(const AppCore& core, std::string_view url) {
    if (url::parse(url)) return std::string(url);
    if (core.frontend) {
        if (auto joined = url::parse(url, &*core.frontend)) return std::string(joined->href());
    }
    return core.context.names.frontend_address;
}

// Fills in the page API template for one window. The placeholders are matched together with their
// quotes, because js_string supplies its own; replacing only the inner part would leave doubled
// quotes.
std::string page_api_script(const AppCore& core, std::string_view label) {
    const Names& names = core.context.names;
    std::string script(PAGE_API_SCRIPT);
    replace_all(script, "\"@@PAGE_GLOBAL@@\"", js_string(names.page_global));
    replace_all(script, "\"@@INVOKE_KEY@@\"", js_string(core.invoke_key));
    replace_all(script, "\"@@WINDOW_LABEL@@\"", js_string(label));
    replace_all(script, "\"@@MESSAGE_HANDLER@@\"", js_string(names.message_handler));
    replace_all(script, "\"@@EVENT_DISPATCHER@@\"", js_string(names.event_dispatcher));
    replace_all(script, "\"@@DOCUMENT_RECEIVER@@\"", js_string(names.document_receiver));
    return script;
}

// Builds a call of the form `window.R && window.R("asker", "token")`, where R is the receiver's
// name. The guard makes it do nothing in a page that lacks the receiver. The result is not
// awaited, so success is not reported.
void hand_over_token(const WindowState& state, std::string_view asker) {
    if (!state.document || !state.webview) return;
    const std::string& receiver = state.core->context.names.document_receiver;
    const std::string script = "window." + receiver + "&&window." + receiver + "(" +
                               js_string(asker) + "," + js_string(state.document->token) + ");";
    webkit_web_view_evaluate_javascript(state.webview, script.c_str(), -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

// The same as with_window, but with a plain function type: the template is local to this file,
// while this can be called from others.
base::Status on_window(const WindowState& state, const std::function<base::Status()>& fn) {
    return with_window<void>(state, fn);
}

// Builds the window in a fixed order: checks, scripts, web view, GTK window, signals,
// registration, and only then the load. Must run on the main thread, like all GTK work.
base::Result<Window> build_window_on_main(AppCore& core, const WindowSettings& settings) {
    // All refusals come before the first widget is created, so a failed build has nothing to undo.
    if (settings.label.empty()) return base::fail("a window needs a label");
    if (core.find_window(settings.label))
        return base::fail("a window with the label " + settings.label + " already exists");
    if (settings.drag_drop_interception)
        return base::fail("drag-and-drop interception is not supported by this shell");
    auto context = web_context(core);
    if (!context) return base::fail(context.error());

    auto state = std::make_shared<WindowState>();
    state->label = settings.label;
    // A bare pointer: the core must outlive the state's use of it, including the teardown in
    // on_destroy.
    state->core = &core;
    state->queue = core.queue;
    state->devtools = settings.devtools;

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    // Scripts run in the order they are added. The page API comes first, so it is in place for the
    // global and init scripts, and it runs before Object.prototype is frozen.
    add_script(manager, page_api_script(core, settings.label));
    if (core.context.config.freeze_prototype)
        add_script(manager, "Object.freeze(Object.prototype);");
    // The raw page API template is skipped here, as its filled-in form has already been added.
    if (core.context.global_api_scripts)
        for (std::string_view script : *core.context.global_api_scripts)
            if (script != PAGE_API_SCRIPT) add_script(manager, std::string(script));
    for (const auto& script : settings.init_scripts)
        add_script(manager, script.source);
    // The handler name, the signal detail and the name written into the page API script must
    // agree, or the page's messages reach nobody.
    const std::string& handler = core.context.names.message_handler;
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler.c_str(),
                                                                           nullptr);
    std::string signal = "script-message-with-reply-received::" + handler;
    connect(manager, signal.c_str(), on_message_with_reply, state);

    // The context and the content manager can only be set at construction, so they are passed here
    // rather than through setters.
    auto* webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", *context,
                                                 "user-content-manager", manager, nullptr));
    g_object_unref(manager);
    WebKitSettings* web_settings = webkit_web_view_get_settings(webview);
    webkit_settings_set_enable_developer_extras(web_settings, settings.devtools);
    // Connected before the first load, so that the first page also gets a Document; without one
    // its calls could not be judged.
    connect(webview, "load-changed", on_load_changed, state);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    state->window = GTK_WINDOW(window);
    state->webview = webview;
    gtk_window_set_title(state->window, settings.title.c_str());
    gtk_window_set_default_size(state->window, static_cast<int>(settings.inner_size.width),
                                static_cast<int>(settings.inner_size.height));
    // The minimum is set on the web view rather than the window, so it bounds the page area and
    // not the decorations.
    if (settings.min_inner_size)
        gtk_widget_set_size_request(GTK_WIDGET(webview),
                                    static_cast<int>(settings.min_inner_size->width),
                                    static_cast<int>(settings.min_inner_size->height));
    gtk_window_set_decorated(state->window, settings.decorations);
    gtk_window_set_focus_on_map(state->window, settings.focused);
    // An icon that pixbuf_from rejects leaves the window without one of its own; the default is
    // used only when none was given.
    if (settings.icon) {
        if (GdkPixbuf* icon = pixbuf_from(*settings.icon)) {
            gtk_window_set_icon(state->window, icon);
            g_object_unref(icon);
        }
    } else if (core.default_icon) {
        gtk_window_set_icon(state->window, core.default_icon);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(webview));
    if (settings.maximized) gtk_window_maximize(state->window);

    connect(window, "focus-in-event", on_focus_in, state);
    connect(window, "focus-out-event", on_focus_out, state);
    connect(window, "configure-event", on_configure, state);
    connect(window, "delete-event", on_delete, state);
    connect(window, "destroy", on_destroy, state);

    // Set once the widgets and signals are in place, because with_window refuses every operation
    // until then.
    state->alive = true;
    {
        std::lock_guard lock(core.registry_mutex);
        core.windows.push_back(state);
    }
    webkit_web_view_load_uri(webview, resolve_window_url(core, settings.url).c_str());
    // Visibility is kept per widget. The web view is marked visible even in a hidden window, so a
    // later Window::show needs to show only the window.
    gtk_widget_show(GTK_WIDGET(webview));
    if (settings.visible) {
        gtk_widget_show(window);
        if (settings.focused) gtk_window_present(state->window);
    } else {
        // Realizing creates the GdkWindow without putting it on screen, so the operations that
        // need one also work on a hidden window.
        gtk_widget_realize(window);
    }
    return Window(state);
}

}  // namespace shell::detail

namespace shell {

using detail::WindowState;
using detail::with_window;

// `document` ties the handle to the page a call came from. When it is null, page_address and
// page_url accept whichever document is current.
Window::Window(std::shared_ptr<detail::WindowState> state,
               std::shared_ptr<const detail::Document> document)
    : state_(std::move(state)), document_(std::move(document)) {}

const std::string& Window::label() const {
    return state_->label;
}
// Only a snapshot: the window may close right after the answer. Operations test again on the main
// thread, so callers need not ask first.
bool Window::is_alive() const {
    return state_->alive;
}

namespace {
// An operation with no answer beyond success.
template <class F>
base::Status act(const WindowState& s, F&& fn) {
    return with_window<void>(s, [&]() -> base::Status {
        fn();
        return {};
    });
}
}  // namespace

base::Status Window::show() const {
    return act(*state_, [&] {
        gtk_widget_show(GTK_WIDGET(state_->window));
        // Iconified by the window manager, a window is still shown to GTK: bring it back.
        if (detail::has_state(*state_, GDK_WINDOW_STATE_ICONIFIED))
            gtk_window_deiconify(state_->window);
    });
}
base::Status Window::hide() const {
    return act(*state_, [&] { gtk_widget_hide(GTK_WIDGET(state_->window)); });
}
base::Status Window::focus() const {
    return act(*state_, [&] { gtk_window_present(state_->window); });
}
base::Status Window::maximize() const {
    return act(*state_, [&] { gtk_window_maximize(state_->window); });
}
base::Status Window::unmaximize() const {
    return act(*state_, [&] { gtk_window_unmaximize(state_->window); });
}
base::Status Window::minimize() const {
    return act(*state_, [&] { gtk_window_iconify(state_->window); });
}
base::Status Window::set_fullscreen(bool on) const {
    return act(*state_, [&] {
        if (on)
            gtk_window_fullscreen(state_->window);
        else
            gtk_window_unfullscreen(state_->window);
    });
}
// Takes GTK's logical pixels, whereas inner_size answers in scaled ones: at scale 2, setting
// 800x600 reads back as 1600x1200 once the resize has taken effect.
base::Status Window::set_inner_size(double width, double height) const {
    // Written as a negated test so that NaN, which fails every comparison, is refused too.
    if (!(width >= 1 && height >= 1)) return base::fail("invalid window size");
    return act(*state_, [&] {
        gtk_window_resize(state_->window, static_cast<int>(std::lround(width)),
                          static_cast<int>(std::lround(height)));
    });
}
// Centres within the work area, which leaves out panels and docks. An area of width 1920 starting
// at x = 1920 and a window of width 800 give 1920 + (1920 - 800) / 2 = 2480.
base::Status Window::center() const {
    return with_window<void>(*state_, [&]() -> base::Status {
        GtkWidget* widget = GTK_WIDGET(state_->window);
        GdkDisplay* display = gtk_widget_get_display(widget);
        GdkWindow* gdk = gtk_widget_get_window(widget);
        // An unrealized window is on no monitor yet, so the primary one stands in. Some displays
        // name no primary, hence the fallback to the first.
        GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk)
                                  : gdk_display_get_primary_monitor(display);
        if (!monitor) monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return base::fail("no monitor to center on");
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        int width = 0, height = 0;
        gtk_window_get_size(state_->window, &width, &height);
        gtk_window_move(state_->window, area.x + (area.width - width) / 2,
                        area.y + (area.height - height) / 2);
        return {};
    });
}
// gtk_widget_destroy does not emit "delete-event", so CloseRequested is sent by hand here to give
// handlers the same sequence as when the user closes the window.
base::Status Window::close() const {
    return act(*state_, [&] {
        detail::dispatch(*state_, WindowEvent::Kind::CloseRequested);
        gtk_widget_destroy(GTK_WIDGET(state_->window));
    });
}
base::Status Window::set_decorations(bool on) const {
    return act(*state_, [&] { gtk_window_set_decorated(state_->window, on); });
}
base::Status Window::set_title(std::string title) const {
    return act(*state_, [&] { gtk_window_set_title(state_->window, title.c_str()); });
}

base::Status Window::load_url(std::string url) const {
    // An empty address would otherwise resolve to the front end and navigate there without an
    // error.
    if (url.empty()) return base::fail("empty address");
    return act(*state_, [&] {
        webkit_web_view_load_uri(state_->webview,
                                 detail::resolve_window_url(*state_->core, url).c_str());
    });
}

// Answers with the web view's current address, which during a navigation may already name the page
// being loaded. For the page that is actually running, use page_address.
base::Result<std::string> Window::url() const {
    return with_window<std::string>(*state_, [&]() -> base::Result<std::string> {
        const char* uri = webkit_web_view_get_uri(state_->webview);
        if (!uri) return base::fail("the web view has no address");
        return std::string(uri);
    });
}

// Gives the address recorded at the commit. A handle tied to a document gets an error once another
// has been committed, so a late call is not credited with the next page's address.
base::Result<std::string> Window::page_address() const {
    return with_window<std::string>(*state_, [&]() -> base::Result<std::string> {
        const auto& committed = state_->document;
        if (!committed) return base::fail("the web view has no page");
        if (document_ && document_ != committed) return base::fail("the calling page is gone");
        return committed->address;
    });
}

// Follows the same rules as page_address, except that a committed page whose address did not parse
// also counts as no page.
base::Result<url::Url> Window::page_url() const {
    return with_window<url::Url>(*state_, [&]() -> base::Result<url::Url> {
        const auto& committed = state_->document;
        if (!committed || !committed->url) return base::fail("the web view has no page");
        if (document_ && document_ != committed) return base::fail("the calling page is gone");
        return *committed->url;
    });
}

// Turns an asynchronous operation into a blocking one by running the main loop from inside the
// task. Other events and queued tasks can run during the wait, so callers must expect state to
// change, even this window's.
base::Status Window::clear_all_browsing_data() const {
    struct Wait {
        bool done = false;
        std::string error;
    };
    return with_window<void>(*state_, [&]() -> base::Status {
        WebKitWebsiteDataManager* manager =
            webkit_web_view_get_website_data_manager(state_->webview);
        auto wait = std::make_shared<Wait>();
        // The callback owns this heap copy and deletes it, while `wait` keeps the result readable
        // here. The time span of 0 below means data of any age.
        auto* hold = new std::shared_ptr<Wait>(wait);
        webkit_website_data_manager_clear(
            manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* held = static_cast<std::shared_ptr<Wait>*>(data);
                GError* error = nullptr;
                if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source),
                                                              result, &error)) {
                    (*held)->error = error ? error->message : "clearing website data failed";
                    if (error) g_error_free(error);
                }
                (*held)->done = true;
                delete held;
            },
            hold);
        // The clearing finishes in the network process; turn the loop until it reports back.
        while (!wait->done)
            g_main_context_iteration(nullptr, TRUE);
        // The callback fills in a fallback text when WebKit gives no error object, so an empty
        // string here does mean success.
        if (!wait->error.empty()) return base::fail(wait->error);
        return {};
    });
}

// The pointer is valid only during the call, since the web view goes with its window; `fn` should
// not keep it.
base::Status Window::with_webview(std::function<void(WebKitWebView*)> fn) const {
    return act(*state_, [&] { fn(state_->webview); });
}

// A handler added from within another handler first hears the next event, because dispatch works
// on a copy. Handlers cannot be removed one by one; they last until the window is destroyed.
base::Status Window::on_window_event(std::function<void(const WindowEvent&)> handler) const {
    return act(*state_, [&] { state_->handlers.push_back(std::move(handler)); });
}

base::Result<Size> Window::inner_size() const {
    return webview_size();
}

// The frame extents include the window manager's decorations. Without a GdkWindow the plain window
// size is used, which leaves them out. The values are widened to 64 bits before scaling, so the
// product cannot overflow an int.
base::Result<Size> Window::outer_size() const {
    return with_window<Size>(*state_, [&]() -> base::Result<Size> {
        int scale = detail::scale_of(*state_);
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(state_->window));
        if (gdk) {
            GdkRectangle frame;
            gdk_window_get_frame_extents(gdk, &frame);
            return Size{std::int64_t{frame.width} * scale, std::int64_t{frame.height} * scale};
        }
        int width = 0, height = 0;
        gtk_window_get_size(state_->window, &width, &height);
        return Size{std::int64_t{width} * scale, std::int64_t{height} * scale};
    });
}

// Adds the web view's offset to the origin of the window's content. The offset is already scaled,
// so only the origin is multiplied: origin 100, scale 2 and offset 20 give 220.
base::Result<Position> Window::inner_position() const {
    auto offset = webview_position();
    // The two steps are separate trips to the main thread, so the window can also vanish between
    // them; the second one then reports it.
    if (!offset) return offset;
    return with_window<Position>(*state_, [&]() -> base::Result<Position> {
        int scale = detail::scale_of(*state_);
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(state_->window));
        int x = 0, y = 0;
        if (gdk) gdk_window_get_origin(gdk, &x, &y);
        return Position{std::int64_t{x} * scale + offset->x, std::int64_t{y} * scale + offset->y};
    });
}

base::Result<Position> Window::outer_position() const {
    return with_window<Position>(*state_, [&]() -> base::Result<Position> {
        int scale = detail::scale_of(*state_);
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(state_->window));
        if (gdk) {
            GdkRectangle frame;
            gdk_window_get_frame_extents(gdk, &frame);
            return Position{std::int64_t{frame.x} * scale, std::int64_t{frame.y} * scale};
        }
        int x = 0, y = 0;
        gtk_window_get_position(state_->window, &x, &y);
        return Position{std::int64_t{x} * scale, std::int64_t{y} * scale};
    });
}

base::Result<double> Window::scale_factor() const {
    return with_window<double>(
        *state_, [&]() -> base::Result<double> { return double(detail::scale_of(*state_)); });
}

namespace {
// GTK answers with gboolean, an int; the cast makes it a real bool before it is wrapped in the
// result.
template <class F>
base::Result<bool> flag(const WindowState& s, F&& fn) {
    return with_window<bool>(s, [&]() -> base::Result<bool> { return bool(fn()); });
}
}  // namespace

base::Result<bool> Window::is_fullscreen() const {
    return flag(*state_, [&] { return detail::has_state(*state_, GDK_WINDOW_STATE_FULLSCREEN); });
}
// Relies on the state the window manager reports, so the answer may lag behind a minimize() that
// has just returned.
base::Result<bool> Window::is_minimized() const {
    return flag(*state_, [&] { return detail::has_state(*state_, GDK_WINDOW_STATE_ICONIFIED); });
}
base::Result<bool> Window::is_maximized() const {
    return flag(*state_, [&] { return gtk_window_is_maximized(state_->window); });
}
base::Result<bool> Window::is_focused() const {
    return flag(*state_, [&] { return gtk_window_is_active(state_->window); });
}
base::Result<bool> Window::is_decorated() const {
    return flag(*state_, [&] { return gtk_window_get_decorated(state_->window); });
}
base::Result<bool> Window::is_resizable() const {
    return flag(*state_, [&] { return gtk_window_get_resizable(state_->window); });
}
base::Result<bool> Window::is_visible() const {
    return flag(*state_, [&] { return gtk_widget_is_visible(GTK_WIDGET(state_->window)); });
}

base::Result<std::string> Window::title() const {
    return with_window<std::string>(*state_, [&]() -> base::Result<std::string> {
        const char* title = gtk_window_get_title(state_->window);
        // A window without a title gives an empty string, as building a std::string from null is
        // undefined.
        return std::string(title ? title : "");
    });
}

// Maps the web view's top left corner into window coordinates. GTK stores nothing when either
// widget is unrealized, so the zeros set beforehand become the answer.
base::Result<Position> Window::webview_position() const {
    return with_window<Position>(*state_, [&]() -> base::Result<Position> {
        int scale = detail::scale_of(*state_);
        int x = 0, y = 0;
        gtk_widget_translate_coordinates(GTK_WIDGET(state_->webview), GTK_WIDGET(state_->window), 0,
                                         0, &x, &y);
        return Position{std::int64_t{x} * scale, std::int64_t{y} * scale};
    });
}

base::Result<Size> Window::webview_size() const {
    return with_window<Size>(*state_, [&]() -> base::Result<Size> {
        int scale = detail::scale_of(*state_);
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(state_->webview), &a);
        // GTK gives a widget a 1x1 allocation until its first layout. A window built at 800x600
        // but not yet laid out therefore reports 800x600 times the scale instead of a single
        // pixel.
        if (a.width <= 1 && a.height <= 1) {
            // Not laid out yet: the size the window asks for.
            gtk_window_get_default_size(state_->window, &a.width, &a.height);
        }
        return Size{std::int64_t{a.width} * scale, std::int64_t{a.height} * scale};
    });
}

}  // namespace shell

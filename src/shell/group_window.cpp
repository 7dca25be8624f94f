// The window and webview groups: queries of windows and their web views, from GTK.
#include "shell/detail/groups.h"

namespace shell::detail {

namespace {

nlohmann::json size_json(Size s) {
    return {{"width", s.width}, {"height", s.height}};
}
nlohmann::json position_json(Position p) {
    return {{"x", p.x}, {"y", p.y}};
}

// No monitor is a valid answer, sent to the page as null, and is distinct from a failed query,
// which as_json passes on as an error.
nlohmann::json monitor_json(const std::optional<Monitor>& m) {
    if (!m) return nullptr;
    return {{"name", m->name},
            {"position", position_json(m->position)},
            {"size", size_json(m->size)},
            {"workArea",
             {{"position", position_json(m->work_area_position)},
              {"size", size_json(m->work_area_size)}}},
            {"scaleFactor", m->scale_factor}};
}

// Passes a failed query's error on unchanged and runs convert only on a value, so converters such
// as position_json never have to deal with failure.
template <class T, class F>
base::Result<nlohmann::json> as_json(base::Result<T> r, F&& convert) {
    if (!r) return base::fail(r.error());
    return convert(*r);
}

// For results that nlohmann::json can be built from directly, such as the flags and the title.
template <class T>
base::Result<nlohmann::json> as_json(base::Result<T> r) {
    if (!r) return base::fail(r.error());
    return nlohmann::json(*r);
}

// A widget has a GdkWindow only once it is realized; before that the answer is false for any flag.
bool gdk_state(const WindowState& w, GdkWindowState flag) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
    return gdk && (gdk_window_get_state(gdk) & flag);
}

// Answers "dark" or "light" from two sources: the application's prefer-dark setting, or the suffix
// of the theme name. "Adwaita-dark" is dark even when the setting is off, and "Adwaita" is dark
// only when it is on. The suffix tests are case-sensitive.
std::string theme_name() {
    GtkSettings* settings = gtk_settings_get_default();
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &name, nullptr);
    std::string theme = name ? name : "";
    // g_object_get hands out a newly allocated copy of a string property, so it is freed here,
    // after theme has taken its own copy.
    g_free(name);
    bool dark = prefer_dark || theme.ends_with("-dark") || theme.ends_with(":dark") ||
                theme.ends_with("-Dark");
    return dark ? "dark" : "light";
}

// The window a call asks about: its "label" argument, else the caller's own.
base::Result<std::shared_ptr<WindowState>> target(GroupCall& call) {
    // A label that names no window is an error; it does not fall back to the caller's window.
    if (auto label = call.string_arg("label")) {
        if (auto w = call.core.find_window(*label)) return w;
        return base::fail("window " + *label + " not found");
    }
    // The shared pointer keeps the state object in memory after its window has closed, so being
    // able to reach it does not mean the window still exists.
    if (!call.caller->alive) return base::fail(WINDOW_CLOSED);
    return call.caller;
}

using Query = base::Result<nlohmann::json> (*)(GroupCall&, const std::shared_ptr<WindowState>&);

// One row of a command table. The handler is a plain function pointer, which a lambda converts to
// only if it captures nothing; whatever a handler needs has to come through its two parameters.
struct WindowCommand {
    std::string_view name;
    Query run;
};

// Dereferences the pointer unchecked, so core.app must be set before a command that uses it runs.
App& app_of(GroupCall& call) {
    return *call.core.app;
}

// Handlers that return as_json(...) already yield the Result type that Query demands. Those
// returning a bare bool, null or json need the written return type, because a lambda's deduced
// type would otherwise differ and not convert to Query.
constexpr WindowCommand WINDOW_COMMANDS[] = {
    {"get_all_windows",
     [](GroupCall& call, const std::shared_ptr<WindowState>&) -> base::Result<nlohmann::json> {
         // Made an array explicitly: a default json is null, and with no windows the page would
         // get null instead of [].
         nlohmann::json labels = nlohmann::json::array();
         for (const auto& w : app_of(call).windows())
             labels.push_back(w.label());
         return labels;
     }},
    {"scale_factor",
     [](GroupCall&, const std::shared_ptr<WindowState>& w) {
         return as_json(Window(w).scale_factor());
     }},
    {"inner_position",
     [](GroupCall&, const std::shared_ptr<WindowState>& w) {
         return as_json(Window(w).inner_position(), position_json);
     }},
    {"outer_position",
     [](GroupCall&, const std::shared_ptr<WindowState>& w) {
         return as_json(Window(w).outer_position(), position_json);
     }},
    {"inner_size",
     [](GroupCall&, const std::shared_ptr<WindowState>& w) {
         return as_json(Window(w).inner_size(), size_json);
     }},
    {"outer_size",
     [](GroupCall&, const std::shared_ptr<WindowState>& w) {
         return as_json(Window(w).outer_size(), size_json);
     }},
    {"is_fullscreen",
     [](GroupCall&, const std::shared_ptr<WindowState>& w) {
         return as_json(Window(w).is_fullscreen());
     }},
    {"is_minimized",
     [](GroupCall&, const std::shared_ptr<WindowState>& w) {
         return as_json(Window(w).is_minimized());
     }},
    {"is_maximized",
     [](GroupCall&, const std::shared_ptr<WindowState>& w) {
         return as_json(Window(w).is_maximized());
     }},
    {"is_focused",
     [](GroupCall&, const std::shared_ptr<WindowState>& w) {
         return as_json(Window(w).is_focused());
     }},
    {"is_decorated",
     [](GroupCall&, const std::shared_ptr<WindowState>& w) {
         return as_json(Window(w).is_decorated());
     }},
    {"is_resizable",
     [](GroupCall&, const std::shared_ptr<WindowState>& w) {
         return as_json(Window(w).is_resizable());
     }},
    // GTK has no separate maximize switch: a resizable window can be maximized.
    {"is_maximizable",
     [](GroupCall&, const std::shared_ptr<WindowState>& w) {
         return as_json(Window(w).is_resizable());
     }},
    {"is_minimizable",
     [](GroupCall&, const std::shared_ptr<WindowState>&) -> base::Result<nlohmann::json> {
         return true;
     }},
    {"is_closable",
     [](GroupCall&, const std::shared_ptr<WindowState>& w) -> base::Result<nlohmann::json> {
         // GTK returns gboolean, which is an int; without the cast the page would receive 1 or 0
         // instead of true or false.
         return bool(gtk_window_get_deletable(w->window));
     }},
    {"is_visible",
     [](GroupCall&,
        const std::shared_ptr<WindowState>& w) { return as_json(Window(w).is_visible()); }},
    {"is_enabled",
     [](GroupCall&, const std::shared_ptr<WindowState>& w) -> base::Result<nlohmann::json> {
         // GTK counts a widget as sensitive only if its parents are too. The cast again turns the
         // int into a JSON boolean.
         return bool(gtk_widget_is_sensitive(GTK_WIDGET(w->window)));
     }},
    {"title",
     [](GroupCall&, const std::shared_ptr<WindowState>& w) { return as_json(Window(w).title()); }},
    {"current_monitor",
     [](GroupCall&, const std::shared_ptr<WindowState>&
                        w) { return as_json(Window(w).current_monitor(), monitor_json); }},
    {"primary_monitor",
     [](GroupCall& call,
        const std::shared_ptr<
            WindowState>&) { return as_json(app_of(call).primary_monitor(), monitor_json); }},
    {"monitor_from_point",
     [](GroupCall& call, const std::shared_ptr<WindowState>&) -> base::Result<nlohmann::json> {
         const auto& a = call.args;
         // The contains tests must come first, since operator[] on a const json object requires
         // the key to exist. Integers and fractions both pass is_number and are read as double.
         if (!a.is_object() || !a.contains("x") || !a["x"].is_number() || !a.contains("y") ||
             !a["y"].is_number())
             return base::fail("window.monitor_from_point: needs numbers x and y");
         return as_json(app_of(call).monitor_from_point(a["x"].get<double>(), a["y"].get<double>()),
                        monitor_json);
     }},
    {"available_monitors",
     [](GroupCall& call, const std::shared_ptr<WindowState>&) -> base::Result<nlohmann::json> {
         auto all = app_of(call).available_monitors();
         if (!all) return base::fail(all.error());
         nlohmann::json list = nlohmann::json::array();
         // Each Monitor converts to the optional that monitor_json takes, so an entry has the same
         // form as the answer of "primary_monitor".
         for (const auto& m : *all)
             list.push_back(monitor_json(m));
         return list;
     }},
    {"cursor_position",
     [](GroupCall& call,
        const std::shared_ptr<
            WindowState>&) { return as_json(app_of(call).cursor_position(), position_json); }},
    {"theme",
     [](GroupCall&, const std::shared_ptr<WindowState>&)
         -> base::Result<nlohmann::json> { return theme_name(); }},
    {"is_always_on_top",
     [](GroupCall&, const std::shared_ptr<WindowState>& w) -> base::Result<nlohmann::json> {
         // Reads the state GDK last recorded for the window, and is false while the window is not
         // yet realized.
         return gdk_state(*w, GDK_WINDOW_STATE_ABOVE);
     }},
    {"internal_toggle_maximize",
     [](GroupCall&, const std::shared_ptr<WindowState>& w) -> base::Result<nlohmann::json> {
         // A window that can't be resized is left alone, and the call still succeeds with null.
         // The maximize calls are requests to the window manager, so the state may change only
         // after the answer has gone out.
         if (gtk_window_get_resizable(w->window)) {
             if (gtk_window_is_maximized(w->window))
                 gtk_window_unmaximize(w->window);
             else
                 gtk_window_maximize(w->window);
         }
         return nullptr;
     }},
};

constexpr WindowCommand WEBVIEW_COMMANDS[] = {
    {"get_all_webviews",
     [](GroupCall& call, const std::shared_ptr<WindowState>&) -> base::Result<nlohmann::json> {
         nlohmann::json list = nlohmann::json::array();
         // Each window is listed with one web view that carries the window's own label, so both
         // fields hold the same text.
         for (const auto& w : app_of(call).windows())
             list.push_back({{"label", w.label()}, {"windowLabel", w.label()}});
         return list;
     }},
    {"webview_position",
     [](GroupCall&, const std::shared_ptr<WindowState>& w) {
         return as_json(Window(w).webview_position(), position_json);
     }},
    {"webview_size",
     [](GroupCall&, const std::shared_ptr<WindowState>& w) {
         return as_json(Window(w).webview_size(), size_json);
     }},
    {"internal_toggle_devtools",
     [](GroupCall&, const std::shared_ptr<WindowState>& w) -> base::Result<nlohmann::json> {
         // Tested before the inspector is fetched, so with the flag off the call is rejected and
         // nothing is toggled.
         if (!w->devtools) return base::fail("devtools are off for this web view");
         WebKitWebInspector* inspector = webkit_web_view_get_inspector(w->webview);
         // The inspector has a web view of its own only while it is open, so a null here means
         // closed and leads to show.
         if (webkit_web_inspector_get_web_view(inspector))
             webkit_web_inspector_close(inspector);
         else
             webkit_web_inspector_show(inspector);
         return nullptr;
     }},
};

// Finds the command by name, settles the window, runs the handler and answers, each path ending in
// a single answer. Taking the table as an array reference lets N be deduced, so a new row needs no
// count to be updated.
template <std::size_t N>
void run_group(GroupCall& call, std::string_view group, const WindowCommand (&table)[N]) {
    for (const auto& command : table) {
        if (command.name != call.command) continue;
        // The window is settled even for handlers that ignore it: "get_all_windows" with an
        // unknown label is rejected too. In return, each handler can rely on a non-null window
        // state.
        auto w = target(call);
        if (!w) return call.resolver.reject(w.error());
        return call.resolver.answer(command.run(call, *w));
    }
    call.resolver.reject(call.unsupported(group));
}

}  // namespace

void window_group(GroupCall& call) {
    run_group(call, "window", WINDOW_COMMANDS);
}
void webview_group(GroupCall& call) {
    run_group(call, "webview", WEBVIEW_COMMANDS);
}

}  // namespace shell::detail

// The app group: the application's identity and its listeners.
#include "shell/detail/groups.h"

namespace shell::detail {

void app_group(GroupCall& call) {
    const AppContext& ctx = call.core.context;
    std::string_view c = call.command;
    if (c == "name") return call.resolver.resolve(std::string(ctx.identity.name));
    if (c == "version") return call.resolver.resolve(ctx.identity.version.text());
    if (c == "identifier") return call.resolver.resolve(ctx.config.identifier);
    // The shell does not know how it was packaged.
    if (c == "bundle_type") return call.resolver.resolve(nullptr);
    if (c == "shell_version") return call.resolver.resolve(SHELL_VERSION);
    if (c == "supports_multiple_windows") return call.resolver.resolve(true);
    if (c == "register_listener" || c == "remove_listener") {
        // Application events (such as a mobile back button) never happen on this desktop, so
        // listeners are only kept, never called; they go with the document that registered them.
        auto event = call.string_arg("event");
        if (!event) return call.resolver.reject(missing_key_text(c, "event"));
        auto& list = call.caller->app_listeners;
        if (c == "register_listener") {
            if (list.size() >= LISTENER_CAP) return call.resolver.reject(TOO_MANY_LISTENERS);
            std::int64_t id = call.core.next_app_listener++;
            list.push_back({*event, id});
            return call.resolver.resolve(id);
        }
        auto id = call.args.is_object() ? call.args.value("id", std::int64_t{-1}) : -1;
        std::erase_if(list,
                      [&](const EventListener& l) { return l.id == id && l.event == *event; });
        return call.resolver.resolve(nullptr);
    }
    call.resolver.reject(call.unsupported("app"));
}

}  // namespace shell::detail

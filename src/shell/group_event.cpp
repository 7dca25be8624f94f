// The event group: page listeners and delivery of events to listening pages.
#include "shell/detail/groups.h"

namespace shell::detail {

namespace {

// A number held as floating point, or as a string, counts as missing just like an absent key.
std::optional<std::int64_t> int_arg(const nlohmann::json& args, std::string_view key) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(key);
    if (it == args.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

// An absent payload becomes null, so the page still receives a "payload" field.
nlohmann::json payload_arg(const nlohmann::json& args) {
    if (!args.is_object()) return nullptr;
    return args.value("payload", nlohmann::json());
}

// The target label of emit_to: a text, or an object carrying "label".
std::optional<std::string> target_label(const nlohmann::json& args) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find("target");
    if (it == args.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_object() && it->contains("label") && (*it)["label"].is_string())
        return (*it)["label"].get<std::string>();
    return std::nullopt;
}

}  // namespace

// Must run on the main thread, since it reads the windows' listeners and calls into WebKit.
void deliver_event(AppCore& core, std::string_view label, const std::string& event,
                   std::string_view payload_json) {
    std::vector<std::shared_ptr<WindowState>> windows;
    {
        // The lock covers only the copy. The shared pointers keep each window's state alive while
        // scripts are started without holding the registry.
        std::lock_guard lock(core.registry_mutex);
        windows = core.windows;
    }
    std::string script;
    for (const auto& w : windows) {
        // An empty label matches every window, which is how emit broadcasts.
        if (!w->alive || !w->webview || (!label.empty() && w->label != label)) continue;
        bool listening = false;
        // One match is enough: a page with several listeners for the event gets a single script,
        // which carries no listener ids.
        for (const auto& l : w->listeners)
            listening = listening || l.event == event;
        if (!listening) continue;
        // Built at the first listening window and reused for the rest, so an event nobody listens
        // to costs no text.
        if (script.empty()) {
            // Dumping the name as JSON quotes and escapes it, so a quote inside it cannot end the
            // string literal; invalid UTF-8 is replaced instead of throwing.
            std::string name = nlohmann::json(event).dump(-1, ' ', false,
                                                          nlohmann::json::error_handler_t::replace);
            const std::string& dispatcher = core.context.names.event_dispatcher;
            // With dispatcher "d", event "saved" and payload 1 this gives
            // window.d&&window.d({"event":"saved","payload":1}); and does nothing where the page
            // has no such function. The payload goes in verbatim, so it must already be JSON text.
            script = "window." + dispatcher + "&&window." + dispatcher + "({\"event\":" + name +
                     ",\"payload\":" + std::string(payload_json) + "});";
        }
        webkit_web_view_evaluate_javascript(w->webview, script.c_str(), -1, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }
}

void event_group(GroupCall& call) {
    auto event = call.string_arg("event");
    auto& listeners = call.caller->listeners;
    if (call.command == "listen") {
        if (!event) return call.resolver.reject(missing_key_text("listen", "event"));
        auto id = int_arg(call.args, "handler");
        if (!id) return call.resolver.reject(missing_key_text("listen", "handler"));
        // Checked before the push, so a list holding LISTENER_CAP entries refuses the next one.
        if (listeners.size() >= LISTENER_CAP) return call.resolver.reject(TOO_MANY_LISTENERS);
        // The id is the page's own handler number, kept without a check for duplicates and echoed
        // back as the id to unlisten with.
        listeners.push_back({*event, *id});
        return call.resolver.resolve(*id);
    }
    if (call.command == "unlisten") {
        if (!event) return call.resolver.reject(missing_key_text("unlisten", "event"));
        auto id = int_arg(call.args, "eventId");
        if (!id) return call.resolver.reject(missing_key_text("unlisten", "eventId"));
        // Id and event must both match, and duplicates of the pair go together. A pair that was
        // never registered is still answered with null.
        std::erase_if(listeners,
                      [&](const EventListener& l) { return l.id == *id && l.event == *event; });
        return call.resolver.resolve(nullptr);
    }
    if (call.command == "emit") {
        if (!event) return call.resolver.reject(missing_key_text("emit", "event"));
        // The caller's own window is not left out: it gets the event too if it listens.
        deliver_event(call.core, {}, *event, payload_text(payload_arg(call.args)));
        return call.resolver.resolve(nullptr);
    }
    if (call.command == "emit_to") {
        if (!event) return call.resolver.reject(missing_key_text("emit_to", "event"));
        auto target = target_label(call.args);
        if (!target) return call.resolver.reject(missing_key_text("emit_to", "target"));
        deliver_event(call.core, *target, *event, payload_text(payload_arg(call.args)));
        return call.resolver.resolve(nullptr);
    }
    call.resolver.reject(call.unsupported("event"));
}

}  // namespace shell::detail

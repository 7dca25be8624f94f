// The command bridge: a page call's road from the message handler through admission to the
// invoke handler or one of the shell's command groups.
#include <cstdio>

#include "shell/groups.h"
#include "shell/routing.h"

namespace shell {

std::optional<PluginKey> split_plugin_key(std::string_view key) {
    constexpr std::string_view prefix = "plugin:";
    if (!key.starts_with(prefix)) return std::nullopt;
    std::string_view rest = key.substr(prefix.size());
    std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos) return PluginKey{rest, {}};
    std::string_view command = rest.substr(bar + 1);
    return PluginKey{rest.substr(0, bar), command.substr(0, command.find('|'))};
}

namespace detail {

namespace {

constexpr CommandGroup GROUPS[] = {
    {"path", path_group},       {"event", event_group}, {"window", window_group},
    {"webview", webview_group}, {"app", app_group},     {"resources", resources_group},
    {"image", image_group},     {"menu", menu_group},   {"__channel", channel_group},
};

// Byte-for-byte equality without an early exit on the first difference.
bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

void drop_call(const char* why) {
    std::fprintf(stderr, "shell: page call dropped: %s\n", why);
}

void route(AppCore& core, const std::shared_ptr<WindowState>& window,
           std::shared_ptr<const Document> document, std::string key, nlohmann::json args,
           bool bytes, Resolver resolver, std::vector<const AccessGrant*> grants) {
    if (auto plugin = split_plugin_key(key)) {
        for (const auto& group : GROUPS) {
            if (group.name != plugin->group) continue;
            GroupCall call{core, window, plugin->command, args, bytes, resolver};
            try {
                group.handle(call);
            } catch (const std::exception& e) {
                resolver.reject(std::string(plugin->group) + "." + std::string(plugin->command) +
                                ": " + e.what());
            }
            return;
        }
        resolver.reject("plugin " + std::string(plugin->group) + " not found");
        return;
    }
    Invocation invocation{Window(window, std::move(document))};
    invocation.command = key;
    invocation.payload = std::move(args);
    invocation.bytes_payload = bytes;
    invocation.app = core.app;
    invocation.resolver = std::move(resolver);
    for (const auto* grant : grants)
        invocation.grants.push_back(*grant);
    bool handled = false;
    try {
        handled = core.handler && core.handler(invocation);
    } catch (const std::exception& e) {
        invocation.resolver.reject(e.what());
        return;
    }
    if (!handled) invocation.resolver.reject("Command " + key + " not found");
}

}  // namespace

std::span<const CommandGroup> command_groups() {
    return GROUPS;
}

std::string GroupCall::unsupported(std::string_view group) const {
    return std::string(group) + "." + std::string(command) + " is not supported by this shell";
}

std::optional<std::string> GroupCall::string_arg(std::string_view key) const {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

namespace {

// Element `index` of the page's message array as text, when it is a string.
std::optional<std::string> string_element(JSCValue* message, unsigned index) {
    JSCValue* value = jsc_value_object_get_property_at_index(message, index);
    std::optional<std::string> text;
    if (value && jsc_value_is_string(value)) {
        char* chars = jsc_value_to_string(value);
        if (chars) text = chars;
        g_free(chars);
    }
    if (value) g_object_unref(value);
    return text;
}

bool boolean_element(JSCValue* message, unsigned index) {
    JSCValue* value = jsc_value_object_get_property_at_index(message, index);
    bool on = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (value) g_object_unref(value);
    return on;
}

}  // namespace

void receive_call(const std::shared_ptr<WindowState>& window, JSCValue* message,
                  WebKitScriptMessageReply* reply) {
    AppCore& core = *window->core;
    // The page API sends [invoke key, document token, command key as JSON text, bytes flag,
    // arguments as JSON text].
    if (!jsc_value_is_array(message)) return drop_call("not a shell message");
    std::optional<std::string> invoke_key = string_element(message, 0);
    if (!invoke_key) return drop_call("not a shell message");

    // 1. The invoke key. An unanswered reply reaches the page as "undefined", which the
    // page-API script leaves unsettled: a wrong key gets no answer at all.
    if (!same_key(*invoke_key, core.invoke_key)) return drop_call("wrong invoke key");

    // The command key comes as JSON text, so a lone surrogate cannot cut it short unseen.
    std::optional<std::string> command;
    if (auto text = string_element(message, 2)) {
        auto parsed = nlohmann::json::parse(*text, nullptr, false);
        if (parsed.is_string()) command = parsed.get<std::string>();
    }
    std::string key = command.value_or("");

    auto state = std::make_shared<ReplyState>();
    state->command = key;
    state->reply = webkit_script_message_reply_ref(reply);
    state->jsc = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    state->queue = core.queue;
    Resolver resolver(state);
    if (!command) return resolver.reject("the command key is not valid Unicode text");

    // 2. The origin: the address of the document that posted the call, which must still be
    // the committed one (see on_load_changed in window.cpp).
    std::shared_ptr<const Document> document = window->document;
    std::optional<std::string> token = string_element(message, 1);
    if (!document || !token || !same_key(*token, document->token) || !document->url)
        return resolver.reject("Command " + key + " not allowed by ACL");
    CallOrigin origin{document->local ? CallOrigin::Local : CallOrigin::Remote,
                      document->local ? nullptr : &*document->url};

    // 3.-5. Grants and decision; the channel fetch is exempt, and own commands of local pages
    // are unchecked only while the program declares no permissions of its own.
    std::vector<const AccessGrant*> grants;
    bool checked = key != CHANNEL_FETCH_KEY &&
                   !(key.rfind("plugin:", 0) != 0 && origin.kind == CallOrigin::Local &&
                     !core.context.access.own_permissions);
    if (checked) {
        grants =
            check_command_access(core.context.access, key, window->label, window->label, origin);
        if (grants.empty()) return resolver.reject("Command " + key + " not allowed by ACL");
    }

    // Only an admitted call's arguments are read: a refused one costs the same at any size.
    // Text the JSON reader refuses (a lone surrogate, say) still gets an answer.
    bool bytes = boolean_element(message, 3);
    std::optional<std::string> args_text = string_element(message, 4);
    nlohmann::json args = args_text ? nlohmann::json::parse(*args_text, nullptr, false)
                                    : nlohmann::json(nlohmann::json::value_t::discarded);
    args_text.reset();
    if (args.is_discarded())
        return resolver.reject("invalid args for command " + key +
                               ": the arguments are not valid JSON text");

    // 6. Routing.
    route(core, window, std::move(document), std::move(key), std::move(args), bytes,
          std::move(resolver), std::move(grants));
}

}  // namespace detail
}  // namespace shell

// The command bridge: a page call's road from the message handler through admission to the
// invoke handler or one of the shell's command groups.
#include <cstdio>

#include "shell/detail/groups.h"
#include "shell/detail/routing.h"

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
    invocation.grants = std::move(grants);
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

// The message: invoke key (20 characters), document token (20), "j" or "b" (bytes), the command
// key as JSON text, a line feed, the arguments as JSON text.
constexpr std::size_t KEY_SIZE = 20;
constexpr std::size_t KIND_AT = 2 * KEY_SIZE;
// A message longer than this is judged on its head alone: the whole text is read only for an
// admitted call, so a refused call costs the same at any size.
constexpr int HEAD_SIZE = 65536;

std::string text_of(JSCValue* value) {
    std::string text;
    if (char* chars = jsc_value_to_string(value)) {
        text = chars;
        g_free(chars);
    }
    return text;
}

// The message's text, or only its head when it is long (`whole` then false). Both without
// running JavaScript in this process: that alone would map several MiB more of the engine.
std::string message_text(JSCValue* message, bool& whole) {
    JSCValue* length = jsc_value_object_get_property(message, "length");
    const int size = length ? jsc_value_to_int32(length) : 0;
    if (length) g_object_unref(length);
    whole = size <= HEAD_SIZE;
    if (whole) return text_of(message);
    JSCValue* head = jsc_value_object_invoke_method(message, "slice", G_TYPE_INT, 0, G_TYPE_INT,
                                                    HEAD_SIZE, G_TYPE_NONE);
    std::string text = head && jsc_value_is_string(head) ? text_of(head) : std::string();
    if (head) g_object_unref(head);
    return text;
}

}  // namespace

void receive_call(const std::shared_ptr<WindowState>& window, JSCValue* message,
                  WebKitScriptMessageReply* reply) {
    AppCore& core = *window->core;
    if (!jsc_value_is_string(message)) return drop_call("not a shell message");
    bool whole = true;
    std::string text = message_text(message, whole);
    if (text.size() < KIND_AT) return drop_call("not a shell message");

    // First the invoke key. An unanswered reply reaches the page as "undefined", which the
    // page-API script leaves unsettled: a wrong key gets no answer at all.
    std::string_view view = text;
    if (!same_key(view.substr(0, KEY_SIZE), core.invoke_key)) return drop_call("wrong invoke key");
    // The invoke key and a random number of the page API's (20 digits) ask for the committed
    // document's token (see on_load_changed in window.cpp); no answer of their own.
    if (view.size() == KIND_AT) return hand_over_token(*window, view.substr(KEY_SIZE));
    const char kind = view[KIND_AT];
    std::size_t line = view.find('\n', KIND_AT + 1);
    if (line == std::string_view::npos && !whole) {
        text = text_of(message);  // a command key longer than the head: read the whole
        whole = true;
        view = text;
        line = view.find('\n', KIND_AT + 1);
    }
    if ((kind != 'j' && kind != 'b') || line == std::string_view::npos)
        return drop_call("not a shell message");

    // The command key comes as JSON text, so a lone surrogate cannot cut it short unseen.
    std::optional<std::string> command;
    auto parsed =
        nlohmann::json::parse(view.substr(KIND_AT + 1, line - KIND_AT - 1), nullptr, false);
    if (parsed.is_string()) command = parsed.get<std::string>();
    std::string key = command.value_or("");

    auto state = std::make_shared<ReplyState>();
    state->command = key;
    state->reply = webkit_script_message_reply_ref(reply);
    state->jsc = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    state->queue = core.queue;
    Resolver resolver(state);
    if (!command) return resolver.reject("the command key is not valid Unicode text");

    // Then the origin: the address of the document that posted the call, which must still be
    // the committed one (see on_load_changed in window.cpp); parsed once, at the commit.
    std::shared_ptr<const Document> document = window->document;
    if (!document || !document->url || !same_key(view.substr(KEY_SIZE, KEY_SIZE), document->token))
        return resolver.reject("Command " + key + " not allowed by ACL");
    CallOrigin origin{document->local ? CallOrigin::Local : CallOrigin::Remote,
                      document->local ? nullptr : &*document->url};

    // Then admission: the grants that admit the key for this window and origin, none meaning a
    // refusal. The channel fetch is exempt, and own commands of local pages are unchecked only
    // while the program declares no permissions of its own.
    std::vector<const AccessGrant*> grants;
    bool checked = key != CHANNEL_FETCH_KEY &&
                   !(key.rfind("plugin:", 0) != 0 && origin.kind == CallOrigin::Local &&
                     !core.context.access.own_permissions);
    if (checked) {
        grants =
            check_command_access(core.context.access, key, window->label, window->label, origin);
        if (grants.empty()) return resolver.reject("Command " + key + " not allowed by ACL");
    }

    // Only an admitted call's arguments are read. Text the JSON reader refuses (a lone
    // surrogate, say) still gets an answer.
    if (!whole) {
        text = text_of(message);
        view = text;
    }
    nlohmann::json args = nlohmann::json::parse(view.substr(line + 1), nullptr, false);
    text = {};
    if (args.is_discarded())
        return resolver.reject(invalid_args_text(key, {}, "the arguments are not valid JSON text"));

    // Last, the call goes to its command group or to the application's invoke handler.
    route(core, window, std::move(document), std::move(key), std::move(args), kind == 'b',
          std::move(resolver), std::move(grants));
}

}  // namespace detail
}  // namespace shell

// The answer channel of a page call and the readers of its arguments.
#include "shell/invocation.h"

#include "shell/detail/core.h"

namespace shell {

namespace detail {

namespace {
// Callers pass the result on as a C string, which ends at the first zero byte. With an explicit
// length, g_utf8_validate also refuses zero bytes, and g_utf8_make_valid replaces what is invalid
// with U+FFFD. So "a", a zero byte and "b" arrive as three characters and are not cut after "a".
std::string valid_utf8(std::string_view text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return std::string(text);
    char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}
}  // namespace

// Returns a new reference that the caller must release, as deliver does.
JSCValue* answer_value(JSCContext* context, const nlohmann::json& value) {
    // The usual answers are made directly; objects and arrays go through JSC's JSON reader.
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return jsc_value_new_null(context);
        case nlohmann::json::value_t::boolean:
            return jsc_value_new_boolean(context, value.get<bool>());
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            // Page numbers are doubles, so integers beyond 2^53 lose their last digits:
            // 9007199254740993 arrives as 9007199254740992.
            return jsc_value_new_number(context, value.get<double>());
        case nlohmann::json::value_t::string:
            return jsc_value_new_string(context,
                                        valid_utf8(value.get_ref<const std::string&>()).c_str());
        default: {
            // With the replace handler, invalid UTF-8 inside a nested string becomes U+FFFD; the
            // default handler would throw here.
            std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            return jsc_value_new_from_json(context, text.c_str());
        }
    }
}

ReplyState::~ReplyState() {
    // WebKit objects die on the main thread; unanswered replies end as "undefined", which the
    // page-API script leaves unsettled.
    auto* reply_ptr = reply;
    // The closure captures copies of the two pointers and not this, because it may run on the main
    // thread after the object is gone.
    auto* jsc_ptr = jsc;
    if (!reply_ptr && !jsc_ptr) return;
    auto release = [reply_ptr, jsc_ptr] {
        if (reply_ptr) webkit_script_message_reply_unref(reply_ptr);
        if (jsc_ptr) g_object_unref(jsc_ptr);
    };
    // Without a queue there is nowhere to post to, so the references are released on the current
    // thread.
    if (queue && !queue->on_main_thread())
        queue->post(release);
    else
        release();
}

// Must run on the main thread; resolve sees to that. WebKit takes its own reference to the value,
// so the one made here is dropped right after.
void ReplyState::deliver(const nlohmann::json& answer) {
    if (!reply || !jsc) return;
    JSCValue* value = answer_value(jsc, answer);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

void ReplyState::deliver_error(const std::string& text) {
    // An error is sent as plain text and needs no script context, so unlike deliver this does not
    // test jsc.
    if (!reply) return;
    webkit_script_message_reply_return_error_message(reply, valid_utf8(text).c_str());
}

}  // namespace detail

Resolver::Resolver(std::shared_ptr<detail::ReplyState> state) : state_(std::move(state)) {}

Resolver& Resolver::operator=(Resolver&& other) noexcept {
    // Without this test, assigning a Resolver to itself would reject its own pending call.
    if (this != &other) {
        // The call held so far is rejected before its state is replaced, since this Resolver can't
        // answer it afterwards.
        if (state_ && !state_->answered)
            reject("command " + state_->command + " ended without an answer");
        state_ = std::move(other.state_);
    }
    return *this;
}

Resolver::~Resolver() {
    // A Resolver that was moved from has a null state_, so only the last holder of a call can
    // trigger this.
    if (state_ && !state_->answered)
        reject("command " + state_->command + " ended without an answer");
}

void Resolver::resolve(nlohmann::json value) {
    // The exchange claims the answer atomically: if two threads answer at once, one sees false and
    // goes on, and the other returns with its answer dropped. The flag is set before delivery, so
    // a posted answer already counts as given.
    if (!state_ || state_->answered.exchange(true)) return;
    if (state_->queue->on_main_thread()) return state_->deliver(value);
    // The closure holds a shared reference to the state, so the reply outlives this Resolver until
    // the main thread has delivered it.
    state_->queue->post([state = state_, value = std::move(value)] { state->deliver(value); });
}
void Resolver::reject(std::string text) {
    if (!state_ || state_->answered.exchange(true)) return;
    if (state_->queue->on_main_thread()) return state_->deliver_error(text);
    state_->queue->post([state = state_, text = std::move(text)] { state->deliver_error(text); });
}

void Resolver::answer(base::Result<nlohmann::json> result) {
    if (result)
        resolve(std::move(*result));
    else
        reject(std::move(result.error()));
}

bool Resolver::answered() const {
    // An empty or moved-from Resolver counts as answered. True means that nothing more can be
    // answered through this object, not that the page has received something.
    return !state_ || state_->answered;
}

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view reason) {
    std::string text = "invalid args ";
    if (!key.empty()) text.append("`").append(key).append("` ");
    text.append("for command ");
    if (key.empty())
        text.append(command);
    else
        text.append("`").append(command).append("`");
    return text.append(": ").append(reason);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
    std::string reason = "command ";
    reason.append(command).append(" missing required key ").append(key);
    return invalid_args_text(command, key, reason);
}

std::string Invocation::invalid_args(std::string_view key, std::string_view reason) const {
    return invalid_args_text(command, key, reason);
}

// Success with a null pointer means an optional key is absent, so callers test the result first
// and the pointer second. The pointer leads into payload and is valid only while payload is
// neither changed nor moved.
base::Result<const nlohmann::json*> Invocation::value(std::string_view key, bool required) const {
    // A bytes payload has no keys, so this fails even for optional ones.
    if (bytes_payload)
        return base::fail(invalid_args(key, "command " + command + " expected a value for key " +
                                                std::string(key) +
                                                " but the IPC call used a bytes payload"));
    // A payload that is no object is treated like one that lacks the key. A key present with the
    // value null counts as found, even when required.
    if (payload.is_object()) {
        auto it = payload.find(key);
        if (it != payload.end()) return &*it;
    }
    if (required) return base::fail(missing_key_text(command, key));
    return nullptr;
}

namespace {
// type_name gives JSON's broad types, so 5 where text is due reads "invalid type: number, expected
// a string".
std::string mismatch(const nlohmann::json& v, std::string_view expected) {
    return "invalid type: " + std::string(v.type_name()) + ", expected " + std::string(expected);
}
}  // namespace

base::Result<std::string> Invocation::required_string(std::string_view key) const {
    auto v = value(key, true);
    if (!v) return base::fail(v.error());
    // The pointer can't be null here, because a missing required key has already failed. An
    // explicit null ends here as a type mismatch.
    if (!(*v)->is_string()) return base::fail(invalid_args(key, mismatch(**v, "a string")));
    return (*v)->get<std::string>();
}

base::Result<std::optional<std::string>> Invocation::optional_string(std::string_view key) const {
    auto v = value(key, false);
    if (!v) return base::fail(v.error());
    // An absent key and an explicit null both give an empty optional; a value of the wrong type is
    // still an error.
    if (!*v || (*v)->is_null()) return std::optional<std::string>{};
    if (!(*v)->is_string()) return base::fail(invalid_args(key, mismatch(**v, "a string")));
    return std::optional<std::string>((*v)->get<std::string>());
}

base::Result<std::optional<double>> Invocation::optional_number(std::string_view key) const {
    auto v = value(key, false);
    if (!v) return base::fail(v.error());
    if (!*v || (*v)->is_null()) return std::optional<double>{};
    // Integers pass as well and are widened to double.
    if (!(*v)->is_number()) return base::fail(invalid_args(key, mismatch(**v, "a number")));
    return std::optional<double>((*v)->get<double>());
}

base::Result<std::optional<std::uint64_t>> Invocation::optional_u64(std::string_view key) const {
    auto v = value(key, false);
    if (!v) return base::fail(v.error());
    if (!*v || (*v)->is_null()) return std::optional<std::uint64_t>{};
    // nlohmann::json stores a parsed non-negative integer as unsigned, but one built in code from
    // a signed int as signed; the second test accepts the latter.
    if ((*v)->is_number_unsigned() || ((*v)->is_number_integer() && (*v)->get<std::int64_t>() >= 0))
        return std::optional<std::uint64_t>((*v)->get<std::uint64_t>());
    // is_number_integer is also true for unsigned values, but those have returned above, so only
    // negatives get here: -3 gives "invalid value: integer `-3`, expected u64".
    if ((*v)->is_number_integer())
        return base::fail(
            invalid_args(key, "invalid value: integer `" + (*v)->dump() + "`, expected u64"));
    // Floats are refused even when whole: 2.0 is an error and is not read as 2.
    if ((*v)->is_number_float())
        return base::fail(
            invalid_args(key, "invalid type: floating point `" + (*v)->dump() + "`, expected u64"));
    return base::fail(invalid_args(key, mismatch(**v, "u64")));
}

}  // namespace shell

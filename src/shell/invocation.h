// One admitted page call as the shell hands it to the application's invoke handler, with the
// one-shot answer channel of the page's promise and the readers of its arguments.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/access.h"
#include "shell/window.h"

namespace shell {

class App;

namespace detail {
struct ReplyState;
}

// The answer channel of one page call: one-shot and thread-safe. The answer reaches the page on
// the main thread (marshalled when given elsewhere). Destroyed unanswered, it rejects the call
// with "command <name> ended without an answer", so no promise is left hanging.
class Resolver {
  public:
    Resolver() = default;
    explicit Resolver(std::shared_ptr<detail::ReplyState> state);
    Resolver(Resolver&&) noexcept = default;
    Resolver& operator=(Resolver&& other) noexcept;
    Resolver(const Resolver&) = delete;
    Resolver& operator=(const Resolver&) = delete;
    ~Resolver();

    void resolve(nlohmann::json value);
    void reject(std::string text);
    // Answers with the value or the error text.
    void answer(base::Result<nlohmann::json> result);
    bool answered() const;

  private:
    std::shared_ptr<detail::ReplyState> state_;
};

// One admitted call (move-only). `payload` is the arguments object, or an array of byte values
// when the page sent an ArrayBuffer or typed array (`bytes_payload`). `grants` are the access
// grants that admitted the call, in the app's access table, which lives as long as the process.
struct Invocation {
    std::string command;
    nlohmann::json payload = nlohmann::json::object();
    bool bytes_payload = false;
    Window window;
    App* app = nullptr;
    Resolver resolver;
    std::vector<const AccessGrant*> grants;

    Invocation(Window w) : window(std::move(w)) {}
    Invocation(Invocation&&) noexcept = default;
    Invocation& operator=(Invocation&&) noexcept = default;

    // Argument readers; each error is the text the page receives, e.g.
    // "invalid args `text` for command `tts_speak`: command tts_speak missing required key text".
    base::Result<std::string> required_string(std::string_view key) const;
    base::Result<std::optional<std::string>> optional_string(std::string_view key) const;
    base::Result<std::optional<double>> optional_number(std::string_view key) const;
    base::Result<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
    // The raw value, or an error for a bytes payload / missing key (required only).
    base::Result<const nlohmann::json*> value(std::string_view key, bool required) const;
    // The invalid-arguments text for `key` with the given reason.
    std::string invalid_args(std::string_view key, std::string_view reason) const;
};

// The page's text for refused arguments of `command`: "invalid args `key` for command `command`:
// reason", or "invalid args for command command: reason" when no one key is at fault.
std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view reason);
// That text for a required key that is missing.
std::string missing_key_text(std::string_view command, std::string_view key);

// The application's invoke handler: true when it knows the command (it then answers the
// invocation, now or later, possibly after moving it away); false leaves it unanswered and the
// shell rejects with "Command <key> not found".
using InvokeHandler = std::function<bool(Invocation&)>;

// Runs once on the main thread when the loop is ready; an error ends the process with
// "Failed to setup app: " + text.
using SetupHook = std::function<base::Status(App&)>;

}  // namespace shell

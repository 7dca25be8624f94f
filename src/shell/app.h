// The shell application: the GTK main loop, the registry of windows, managed state, the worker
// pools, events to pages and the command bridge through which pages call native code.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/context.h"
#include "shell/invocation.h"
#include "shell/window.h"

namespace shell {

// The shell layer's own version, answered to pages by plugin:app|shell_version.
inline constexpr char SHELL_VERSION[] = "1.0.0";

// Error text of work that could not reach the main loop because it no longer runs.
inline constexpr char LOOP_GONE[] = "event loop is not running";

// 20 printable characters (Z85 of 16 bytes from getrandom); a failing random source ends the
// process.
std::string generate_invoke_key();

namespace detail {
struct AppCore;

template <class R>
struct MainResult {
    using type = base::Result<R>;
};
template <>
struct MainResult<void> {
    using type = base::Status;
};
template <class T>
struct MainResult<std::expected<T, std::string>> {
    using type = std::expected<T, std::string>;
};
}  // namespace detail

// The application, built from its context, the invoke key of this process, the handler of the
// program's own commands and the setup hook. Neither copied nor moved; every member may be
// called from any thread unless it says otherwise.
class App {
  public:
    App(AppContext context, std::string invoke_key, InvokeHandler handler, SetupHook setup);
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ~App();

    // Runs the main loop on the calling thread (which becomes the main thread) and ends the
    // process with the status given to exit().
    [[noreturn]] void run();
    // The same loop, answering the status instead of ending the process (tests, embedders).
    int run_loop();
    // Asks the loop to end with `status`; when the loop is gone, ends the process directly.
    void exit(int status);

    const AppContext& context() const;

    // Application state by type: manage() keeps an existing value of the same type.
    template <class T>
    void manage(std::shared_ptr<T> value) {
        manage_any(std::type_index(typeid(T)), std::move(value));
    }
    template <class T>
    std::shared_ptr<T> state() const {
        return std::static_pointer_cast<T>(state_any(std::type_index(typeid(T))));
    }

    // Windows by label. build_window marshals to the main thread and fails on a taken label.
    std::optional<Window> window(std::string_view label) const;
    std::vector<Window> windows() const;
    base::Result<Window> build_window(const WindowSettings& settings);

    // Monitors and the pointer, physical pixels.
    base::Result<std::optional<Monitor>> primary_monitor();
    base::Result<std::vector<Monitor>> available_monitors();
    base::Result<std::optional<Monitor>> monitor_from_point(double x, double y);
    base::Result<Position> cursor_position();

    bool on_main_thread() const;
    // Queues `fn` on the main loop; false when the loop no longer runs.
    bool post(std::function<void()> fn);
    // Runs `fn` on the main thread and waits (inline on the main thread). Fails with LOOP_GONE
    // when the loop no longer runs; a function answering base::Result is not wrapped again.
    template <class F>
    auto run_on_main(F&& fn) -> typename detail::MainResult<std::invoke_result_t<F&>>::type {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            if (!call_on_main([&] { fn(); })) return base::fail(LOOP_GONE);
            return {};
        } else {
            std::optional<R> out;
            if (!call_on_main([&] { out.emplace(fn()); }) || !out) return base::fail(LOOP_GONE);
            return std::move(*out);
        }
    }

    // The asynchronous run time: a small pool of worker threads, started on first use.
    void spawn(std::function<void()> task);
    // The blocking pool: runs `fn` on a blocking worker. A worker that throws, or that is
    // dropped unrun, answers an error ("worker thread failed: …").
    template <class T>
    std::future<base::Result<T>> spawn_blocking(std::function<T()> fn) {
        auto promise = std::make_shared<std::promise<base::Result<T>>>();
        auto future = promise->get_future();
        submit_blocking([promise, fn = std::move(fn)] {
            try {
                if constexpr (std::is_void_v<T>) {
                    fn();
                    promise->set_value({});
                } else {
                    promise->set_value(fn());
                }
            } catch (const std::exception& e) {
                promise->set_value(base::fail(std::string("worker thread failed: ") + e.what()));
            } catch (...) {
                promise->set_value(base::fail("worker thread failed"));
            }
        });
        return future;
    }
    template <class T>
    base::Result<T> run_blocking(std::function<T()> fn) {
        auto future = spawn_blocking<T>(std::move(fn));
        try {
            return future.get();
        } catch (...) {
            return base::fail("worker thread failed");
        }
    }

    // Events to pages: to every page listening for `event`, or to the pages of one window.
    // The payload's keys reach the page in the order they were inserted.
    void emit(std::string event, const nlohmann::ordered_json& payload);
    void emit_to(std::string label, std::string event, const nlohmann::ordered_json& payload);

    // Channels: buffered data that pages collect through the channel-fetch command.
    std::uint32_t open_channel();
    base::Status send_on_channel(std::uint32_t id, nlohmann::json data);

    detail::AppCore& core() { return *core_; }

  private:
    void manage_any(std::type_index type, std::shared_ptr<void> value);
    std::shared_ptr<void> state_any(std::type_index type) const;
    bool call_on_main(const std::function<void()>& fn);
    void submit_blocking(std::function<void()> task);

    std::unique_ptr<detail::AppCore> core_;
};

}  // namespace shell

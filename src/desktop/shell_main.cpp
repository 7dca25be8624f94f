#include "desktop/shell_main.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/die.h"
#include "build_settings.h"
#include "context/app_context.h"
#include "desktop/dispatch.h"
#include "desktop/locale.h"
#include "desktop/setup.h"
#include "panel/start_address.h"
#include "shared_signin/cli.h"
#include "shell/app.h"
#include "signin/app_settings.h"

namespace desktop {

namespace {

// build_app_context builds a very large context in one straight run.
constexpr std::size_t CONTEXT_BUILDER_STACK = 8 * 1024 * 1024;

struct ContextJob {
    std::optional<shell::AssetTable> assets;
    std::optional<shell::AppContext> context;
};

void* context_builder_thread(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    pthread_setname_np(pthread_self(), "context-builder");
    // An exception must not cross the thread's C entry; it counts as no context handed back.
    try {
        job->context.emplace(
            context::build_app_context(std::move(*job->assets), own_command_names()));
    } catch (...) {
        job->context.reset();
    }
    job->assets.reset();
    return nullptr;
}

// Builds the context on its own 8 MiB thread and waits for it.
shell::AppContext build_context_on_big_stack() {
    ContextJob job;
    job.assets.emplace(context::embedded_asset_table());
    pthread_attr_t attr;
    pthread_t thread;
    bool started = pthread_attr_init(&attr) == 0;
    started = started && pthread_attr_setstacksize(&attr, CONTEXT_BUILDER_STACK) == 0 &&
              pthread_create(&thread, &attr, context_builder_thread, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started) base::die("unable to create thread with 8MiB stack", 1);
    pthread_join(thread, nullptr);
    if (!job.context)
        base::die("the generated application context failed during its creation", 101);
    return std::move(*job.context);
}

}  // namespace

void set_env_flag(const char* name) {
    if (::setenv(name, "1", 1) != 0) base::die(std::strerror(errno), 1);
}

void prepare_web_view_environment() {
    for (const char* name : {"WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE"}) {
        if (std::getenv(name) == nullptr) set_env_flag(name);
    }
}

int shell_main(int argc, char** argv) {
    // The command-line flags end the run here, before anything of the web view is touched.
    shared_signin::signin_cli_step(signin::app_settings(), argc, argv);

    // The web view reads these variables when it starts, so they are set before GTK is.
    prepare_web_view_environment();

    // The address the main window starts at, and its title from the locale.
    std::optional<std::string_view> first_argument;
    if (argc > 1) first_argument = argv[1];
    auto start = panel::parse_start_address(
        panel::choose_start_address(first_argument, settings::PANEL_ADDRESS));
    if (!start) base::die(start.error(), 1);
    std::string title = window_title_for_locale();

    // A fresh invoke key for this process; the page-side bridge is built with it.
    std::string invoke_key = shell::generate_invoke_key();

    // The application context, built on a thread of its own with a large stack.
    shell::AppContext context = build_context_on_big_stack();

    // The application: the context, the command handler and the setup hook that makes the
    // main window once the event loop is ready.
    const char* error_prefix = "error while running movri desktop shell: ";
    if (!gtk_init_check(nullptr, nullptr))
        base::die(std::string(error_prefix) + "cannot open display", 1);
    SetupCapture capture{std::move(title), std::move(*start)};
    shell::App app(
        std::move(context), std::move(invoke_key), dispatch_command,
        [capture = std::move(capture)](shell::App& a) { return setup_shell(a, capture); });

    // The event loop; the process ends from inside it, with the status the application asks for.
    app.run();
}

}  // namespace desktop

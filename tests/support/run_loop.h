// Runs an app's loop with a deadline, so that a test that waits for the page cannot hang.
#pragma once

#include <glib.h>

#include "shell/app.h"

namespace test_support {

inline constexpr int LOOP_TIMED_OUT = 99;

// The loop's exit status, or LOOP_TIMED_OUT when it was still running after `seconds`. The
// deadline is removed when the loop ends, so it can never fire on an app that is gone.
inline int run_loop_within(shell::App& app, unsigned seconds) {
    const guint deadline = g_timeout_add_seconds(
        seconds,
        [](gpointer data) -> gboolean {
            static_cast<shell::App*>(data)->exit(LOOP_TIMED_OUT);
            return G_SOURCE_REMOVE;
        },
        &app);
    const int status = app.run_loop();
    if (status != LOOP_TIMED_OUT) g_source_remove(deadline);
    return status;
}

}  // namespace test_support

// A deadline for a test's main loop, so that a broken test cannot hang.
#pragma once

#include <glib.h>

#include <cstdio>

#include "shell/app.h"

namespace test_support {

// Ends a loop that would otherwise hang a broken test; removed with the guard, so that it never
// outlives the application it names.
class Bound {
  public:
    Bound(shell::App& app, unsigned seconds)
        : id_(g_timeout_add_seconds(
              seconds,
              [](gpointer data) -> gboolean {
                  std::fprintf(stderr, "test loop timed out\n");
                  static_cast<shell::App*>(data)->exit(99);
                  return G_SOURCE_REMOVE;
              },
              &app)) {}
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;
    ~Bound() {
        if (g_main_context_find_source_by_id(nullptr, id_)) g_source_remove(id_);
    }

  private:
    guint id_;
};

}  // namespace test_support

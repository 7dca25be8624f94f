#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "desktop/shell_main.h"
#include "support/scoped_env.h"

namespace desktop {
namespace {

using Var = std::optional<std::string>;

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(WebViewEnvironment, SetOnlyWhereAbsent) {
    struct Case {
        Var dmabuf_before, compositing_before, dmabuf_after, compositing_after;
    };
    const Case cases[] = {
        {{}, {}, "1", "1"}, {{}, "0", "1", "0"},      {"0", {}, "0", "1"},
        {"", "", "", ""},   {"yes", "1", "yes", "1"},
    };
    for (const Case& c : cases) {
        test_support::ScopedEnv scope{{"WEBKIT_DISABLE_DMABUF_RENDERER", c.dmabuf_before},
                                      {"WEBKIT_DISABLE_COMPOSITING_MODE", c.compositing_before}};
        prepare_web_view_environment();
        EXPECT_EQ(env("WEBKIT_DISABLE_DMABUF_RENDERER"), c.dmabuf_after)
            << c.dmabuf_before.value_or("(unset)");
        EXPECT_EQ(env("WEBKIT_DISABLE_COMPOSITING_MODE"), c.compositing_after)
            << c.compositing_before.value_or("(unset)");
    }
}

}  // namespace
}  // namespace desktop

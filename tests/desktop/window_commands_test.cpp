// The window commands' pure rules (sizes, labels) and their refusals, which come before any
// window or process is touched.
#include "desktop/window_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/app.h"

namespace desktop {
namespace {

TEST(WindowSize, DefaultThenRaisedThenLowered) {
    struct Case {
        const char* what;
        SizeRule rule;
        std::optional<double> value;
        double expected;
    };
    const Case cases[] = {
        {"ctl width default", CTL_WIDTH, std::nullopt, 1280},
        {"ctl width below", CTL_WIDTH, 100, 320},
        {"ctl width above", CTL_WIDTH, 10000, 7680},
        {"ctl width at low", CTL_WIDTH, 320, 320},
        {"ctl width at high", CTL_WIDTH, 7680, 7680},
        {"ctl width negative", CTL_WIDTH, -5, 320},
        {"ctl width fraction kept", CTL_WIDTH, 1000.5, 1000.5},
        {"ctl height default", CTL_HEIGHT, std::nullopt, 800},
        {"ctl height below", CTL_HEIGHT, 100, 240},
        {"ctl height above", CTL_HEIGHT, 5000, 4320},
        {"ctl height zero", CTL_HEIGHT, 0, 240},
        {"open width default", OPEN_WIDTH, std::nullopt, 1280},
        {"open width below", OPEN_WIDTH, 100, 480},
        {"open width between ctl and open bounds", OPEN_WIDTH, 400, 480},
        {"open width above", OPEN_WIDTH, 1e9, 7680},
        {"open height default", OPEN_HEIGHT, std::nullopt, 800},
        {"open height below", OPEN_HEIGHT, 100, 360},
        {"open height above", OPEN_HEIGHT, 4321, 4320},
        {"open height inside", OPEN_HEIGHT, 600, 600},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clamp_dimension(c.value, c.rule), c.expected) << c.what;
}

TEST(WindowLabel, AsciiWordCharactersAtMost48) {
    const std::string sixty(60, 'a');
    const std::string forty_eight(48, 'a');
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "movri-game"},
        {"", "movri-game"},
        {"movri-battle-7", "movri-battle-7"},
        {"private-Tab_2", "private-Tab_2"},
        {sixty, forty_eight},
        {"... . ..", "movri-game"},
        {"movri-battle/one", "movri-battleone"},
        {"movri battle", "movribattle"},
        // Dropped characters do not count towards the 48.
        {"." + std::string(47, 'b') + "..cd", std::string(47, 'b') + "c"},
        // Letters outside ASCII are dropped byte for byte, leaving no partial sequence.
        {"bücher-ß", "bcher-"},
        {"ناو", "movri-game"},
        {std::string("a\0b", 3), "ab"},
    };
    for (const auto& [requested, expected] : cases)
        EXPECT_EQ(window_label(requested), expected) << requested.value_or("(none)");
}

// An application whose loop never runs: a command that got past its checks would answer that
// the loop is gone, so every other answer came before any window was touched.
TEST(OpenWindow, RefusesBeforeTouchingWindows) {
    shell::App app(shell::AppContext{}, "k", nullptr, nullptr);
    const std::string gone = shell::LOOP_GONE;
    const std::pair<std::string, std::string> cases[] = {
        {"not an address", "movri_open_window: bad address"},
        {"", "movri_open_window: bad address"},
        {"/app/relative", "movri_open_window: bad address"},
        {"https://foreign.example/app", "movri_open_window: foreign host refused"},
        {"https://zefo.movri.io/app", "movri_open_window: foreign host refused"},
        {"https://movri.io/app", "movri_open_window: foreign host refused"},
        {"https://app.movri.io.example/app", "movri_open_window: foreign host refused"},
        {"http://app.movri.io/app", "movri_open_window: foreign host refused"},
        {"wss://app.movri.io/app", "movri_open_window: foreign host refused"},
        {"mvapp://localhost/index.html", "movri_open_window: foreign host refused"},
        // Accepted: the host as the parser writes it; the port is not compared.
        {"https://APP.Movri.io/app/battle", gone},
        {"https://app.movri.io:8443/app", gone},
    };
    for (const auto& [url, expected] : cases) {
        const auto answer =
            movri_open_window(app, url, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        ASSERT_FALSE(answer) << url;
        EXPECT_EQ(answer.error(), expected) << url;
    }
}

TEST(OpenAppWindow, RefusalsWithoutTheCommandName) {
    const std::pair<std::string, std::string> cases[] = {
        {"not an address", "bad address"},
        {"https://", "bad address"},
        {"https://foreign.example/app", "foreign host refused"},
        {"http://app.movri.io/app/field-inventory", "foreign host refused"},
        {"https://sub.app.movri.io/app", "foreign host refused"},
        {"file:///proc/self/exe", "foreign host refused"},
    };
    for (const auto& [url, expected] : cases) {
        const auto answer = movri_open_app_window(url);
        ASSERT_FALSE(answer) << url;
        EXPECT_EQ(answer.error(), expected) << url;
    }
}

}  // namespace
}  // namespace desktop

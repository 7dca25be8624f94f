#include "signin/handoff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "signin/last_seen.h"
#include "signin_world.h"

namespace signin {
namespace {

constexpr char START[] = "https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11";

// None: the start address stays the first page.
std::optional<std::string> handoff_from_start() {
    return startup_handoff(*panel::parse_start_address(START));
}

TEST(StartupHandoff, SwitchedOffReadsNothing) {
    for (const char* off : {"0", " 0\t"}) {
        testing::SigninWorld world(off);
        world.write_marker(99);
        last_seen_signout = 0;
        ::testing::internal::CaptureStderr();
        const std::optional<std::string> page = handoff_from_start();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[movri-signin] start: off\n");
        EXPECT_EQ(page, std::nullopt);
        EXPECT_EQ(last_seen_signout.load(), 0) << "the marker was read with the switch off";
        EXPECT_FALSE(std::filesystem::exists(world.lock_file()));
    }
}

// The marker counts as seen before the lock is tried, also when the lock then fails; with the
// lock held elsewhere nothing else happens (the keyring would answer "no-vault").
TEST(StartupHandoff, MarkerIsAdoptedBeforeTheLockAndBusyEndsInTheStartAddress) {
    testing::SigninWorld world("1");
    world.write_marker(42);
    world.hold_lock_elsewhere();
    last_seen_signout = 0;
    ::testing::internal::CaptureStderr();
    const auto started = std::chrono::steady_clock::now();
    const std::optional<std::string> page = handoff_from_start();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[movri-signin] start: own sign-in (busy)\n");
    EXPECT_EQ(page, std::nullopt);
    EXPECT_EQ(last_seen_signout.load(), 42);
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_TRUE(std::filesystem::exists(world.lock_file()));
}

}  // namespace
}  // namespace signin

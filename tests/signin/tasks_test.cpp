#include "signin/tasks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "signin_world.h"

namespace signin {
namespace {

using std::chrono::steady_clock;
using Task = std::expected<bool, std::string> (*)(const std::filesystem::path&, std::string_view);

struct TaskCase {
    const char* name;
    Task task;
    std::string input;
    std::string word;
    std::string line;
};

// A blank input is answered before the lock is tried: another shell's lock does not delay it.
TEST(SigninTasks, BlankInputIsAnsweredWithoutWaitingForTheLock) {
    const TaskCase cases[] = {
        {"mint, spaces and a tab", signin_mint_task, "  \t ", "bad-token", "mint: bad-token"},
        {"mint, empty", signin_mint_task, "", "bad-token", "mint: bad-token"},
        {"mint, ideographic space", signin_mint_task, "\u3000", "bad-token", "mint: bad-token"},
        {"adopt, line feed", signin_adopt_task, "\n ", "bad-ticket", "adopt: bad-ticket"},
    };
    testing::SigninWorld world;
    world.hold_lock_elsewhere();
    for (const TaskCase& c : cases) {
        ::testing::internal::CaptureStderr();
        const auto started = steady_clock::now();
        const auto outcome = c.task(world.folder(), c.input);
        const auto took = steady_clock::now() - started;
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(outcome) << c.name;
        EXPECT_EQ(outcome.error(), c.word) << c.name;
        EXPECT_EQ(err, "[movri-signin] " + c.line + "\n") << c.name;
        EXPECT_LT(took, std::chrono::seconds(1)) << c.name;
    }
    EXPECT_TRUE(std::filesystem::exists(world.lock_file()));
}

// The lock comes before any request or keyring access: with it held elsewhere both tasks answer
// "busy" after the lock wait (a request would answer "unavailable", the keyring "no-vault").
TEST(SigninTasks, LockHeldElsewhereIsBusy) {
    testing::SigninWorld world;
    world.hold_lock_elsewhere();
    ::testing::internal::CaptureStderr();
    const auto started = steady_clock::now();
    auto mint = std::async(std::launch::async,
                           [&] { return signin_mint_task(world.folder(), "access-token"); });
    auto adopt = std::async(std::launch::async, [&] {
        return signin_adopt_task(world.folder(), "ticket-0123456789abcdef");
    });
    const auto minted = mint.get();
    const auto adopted = adopt.get();
    const auto took = steady_clock::now() - started;
    const std::string err = ::testing::internal::GetCapturedStderr();

    ASSERT_FALSE(minted);
    EXPECT_EQ(minted.error(), "busy");
    ASSERT_FALSE(adopted);
    EXPECT_EQ(adopted.error(), "busy");
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_NE(err.find("[movri-signin] mint: busy\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[movri-signin] adopt: busy\n"), std::string::npos) << err;
    EXPECT_TRUE(std::filesystem::exists(world.lock_file())) << "another shell's lock was removed";
}

}  // namespace
}  // namespace signin

#include "shared_signin/device_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "../lock_holder.h"
#include "../temp_folder.h"

namespace shared_signin {
namespace {

using namespace std::chrono_literals;

// A live holder whose work outlasts the 20 s stale limit keeps its lock: another process
// waiting all that time never takes it over.
TEST(DeviceLockHeartbeat, KeepsALongHoldFromGoingStale) {
    TempFolder temp;
    LockHolder holder(temp.path(), 25s);
    ASSERT_TRUE(holder.holding());

    auto waiter = acquire_device_lock(temp.path(), 23000ms);
    EXPECT_FALSE(waiter) << "the live holder's lock was taken over";
    if (waiter) release_device_lock(*waiter);

    EXPECT_EQ(holder.finish(), 0) << "0: held to the end, 2: the file named someone else";
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "device.lock"));
}

}  // namespace
}  // namespace shared_signin

#include "device_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "../temp_folder.h"

namespace signin {
namespace {

using namespace std::chrono_literals;

// A live holder whose work outlasts the 20 s stale limit keeps its lock: another process
// waiting all that time never takes it over.
TEST(DeviceLockHeartbeat, KeepsALongHoldFromGoingStale) {
    TempFolder temp;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        auto lock = acquire_device_lock(temp.path(), 3000ms);
        char byte = lock ? '1' : '0';
        (void)!::write(ready[1], &byte, 1);
        if (!lock) ::_exit(1);
        ::sleep(25);
        std::string content;
        std::ifstream(lock->path()) >> content;
        bool still_ours = content == std::to_string(::getpid());
        release_device_lock(*lock);
        ::_exit(still_ours ? 0 : 2);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, '1');

    auto waiter = acquire_device_lock(temp.path(), 23000ms);
    EXPECT_FALSE(waiter) << "the live holder's lock was taken over";
    if (waiter) release_device_lock(*waiter);

    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "device.lock"));
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
}  // namespace signin

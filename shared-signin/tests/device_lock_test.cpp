/*
 * Runs the device lock against real files, real waiting and real processes. Acquiring creates
 * device.lock with the holder's pid, releasing removes it, and a caller that finds a live hold
 * waits up to its limit before it reports Busy. Planted files of a chosen age separate an
 * abandoned hold from a live one, while other processes provide true contention. Each test makes
 * its own TempFolder.
 */
#include "shared_signin/device_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lock_holder.h"
#include "temp_folder.h"

namespace shared_signin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened reads as an empty string, which none of the comparisons here
// accept.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// A lock file left by another holder, last modified `age` ago (negative: in the future).
void plant_lock(const std::filesystem::path& folder, std::chrono::seconds age) {
    // The temporary stream closes at the end of this statement. The text must be on disk before
    // the times are set, because a later write would move the modification time back to now.
    std::ofstream(folder / "device.lock") << "999999\n";
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    timespec times[2] = {now, now};
    // Index 1 is the modification time; the access time stays at now. An age of -3600 s is
    // subtracted too, which puts the file one hour ahead.
    times[1].tv_sec -= age.count();
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "device.lock").c_str(), times, 0), 0);
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(DeviceLock, CreatesFolderAndFileWithHolderPid) {
    TempFolder temp;
    std::filesystem::path folder = temp.path() / "a" / "b";
    auto lock = acquire_device_lock(folder, 3000ms);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->held());
    EXPECT_EQ(lock->path(), folder / "device.lock");
    EXPECT_EQ(read_file(folder / "device.lock"), std::to_string(::getpid()) + "\n");
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask strips the file type and keeps the permission bits along with setuid, setgid and
    // sticky, so the folder must be open to its owner alone.
    EXPECT_EQ(info.st_mode & 07777, 0700);

    release_device_lock(*lock);
    EXPECT_FALSE(lock->held());
    EXPECT_FALSE(std::filesystem::exists(folder / "device.lock"));
}

TEST(DeviceLock, SecondReleaseDoesNothing) {
    TempFolder temp;
    auto first = acquire_device_lock(temp.path(), 3000ms);
    ASSERT_TRUE(first);
    release_device_lock(*first);
    // The same process takes the lock again, so the new file has the same path and the same pid as
    // the old one. Only the state inside the first handle can tell that its hold is over.
    auto second = acquire_device_lock(temp.path(), 3000ms);
    ASSERT_TRUE(second);
    release_device_lock(*first);  // must not remove the second holder's file
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "device.lock"));
    release_device_lock(*second);
}

TEST(DeviceLock, MovedHandleCarriesTheHold) {
    TempFolder temp;
    auto lock = acquire_device_lock(temp.path(), 3000ms);
    ASSERT_TRUE(lock);
    DeviceLock moved = std::move(*lock);
    EXPECT_TRUE(moved.held());
    // The moved-from handle is used on purpose: it must report no hold, and releasing it must
    // leave the file to the new owner.
    EXPECT_FALSE(lock->held());
    release_device_lock(*lock);
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "device.lock"));
    release_device_lock(moved);
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "device.lock"));
}

TEST(DeviceLock, DroppingTheHandleLeavesTheFile) {
    TempFolder temp;
    {
        // The handle goes out of scope without a release. The file stays, so a hold ends by an
        // explicit release or by growing stale, not by destruction.
        auto lock = acquire_device_lock(temp.path(), 3000ms);
        ASSERT_TRUE(lock);
    }
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "device.lock"));
}

TEST(DeviceLock, StaleFileIsTakenAtOnce) {
    TempFolder temp;
    plant_lock(temp.path(), 21s);
    auto start = Clock::now();
    auto lock = acquire_device_lock(temp.path(), 3000ms);
    ASSERT_TRUE(lock);
    EXPECT_LT(seconds_since(start), 1.0);
    EXPECT_EQ(read_file(temp.path() / "device.lock"), std::to_string(::getpid()) + "\n");
    release_device_lock(*lock);
}

TEST(DeviceLock, FreshFileHeldElsewhereIsBusyAfterTheWait) {
    TempFolder temp;
    // A file 5 s old is about 8 s old when the wait ends and still counts as held, whereas the one
    // planted at 21 s is taken at once. A change to the stale age has to stay between these two.
    plant_lock(temp.path(), 5s);
    auto start = Clock::now();
    auto lock = acquire_device_lock(temp.path(), 3000ms);
    double waited = seconds_since(start);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error(), LockError::Busy);
    EXPECT_GE(waited, 3.0);
    EXPECT_LT(waited, 4.5);
    // The failed attempt must not have rewritten the other holder's file.
    EXPECT_EQ(read_file(temp.path() / "device.lock"), "999999\n");
}

TEST(DeviceLock, FileFromTheFutureIsNeverStale) {
    TempFolder temp;
    plant_lock(temp.path(), -3600s);
    auto lock = acquire_device_lock(temp.path(), 200ms);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error(), LockError::Busy);
}

TEST(DeviceLock, ZeroWaitTriesOnce) {
    TempFolder temp;
    plant_lock(temp.path(), 1s);
    auto start = Clock::now();
    // A limit of zero still makes one attempt, but does not sleep through a retry.
    auto lock = acquire_device_lock(temp.path(), 0ms);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error(), LockError::Busy);
    EXPECT_LT(seconds_since(start), 0.5);
}

TEST(DeviceLock, WaitsForAHolderInAnotherProcess) {
    TempFolder temp;
    LockHolder holder(temp.path(), 800ms);
    ASSERT_TRUE(holder.holding());
    // The clock starts only after the holder has its hold, so part of the 800 ms may be gone. That
    // is why the lower bound is 0.5 s.
    auto start = Clock::now();
    auto lock = acquire_device_lock(temp.path(), 3000ms);
    double waited = seconds_since(start);
    ASSERT_TRUE(lock);
    EXPECT_GT(waited, 0.5);
    EXPECT_LT(waited, 2.9);
    release_device_lock(*lock);
    EXPECT_EQ(holder.finish(), 0);
}

TEST(DeviceLock, NoIncrementIsLostAcrossProcesses) {
    constexpr int PROCESSES = 4;
    constexpr int ROUNDS = 250;
    TempFolder temp;
    std::filesystem::path counter = temp.path() / "counter";
    std::ofstream(counter) << 0;

    std::vector<pid_t> children;
    for (int p = 0; p < PROCESSES; ++p) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Reading, adding and writing back are separate steps, so two processes inside at once
            // would both write the same sum. With 4 processes of 250 rounds, any such overlap
            // leaves the total under 1000.
            for (int round = 0; round < ROUNDS; ++round) {
                auto lock = acquire_device_lock(temp.path(), 30000ms);
                // A child leaves through _exit, here and after its last round, because returning
                // would let it carry on with the parent's test run.
                if (!lock) ::_exit(2);
                long value = 0;
                std::ifstream(counter) >> value;
                // The temporary stream closes at the end of the statement, so the new value is
                // written out before the lock is released.
                std::ofstream(counter, std::ios::trunc) << value + 1;
                release_device_lock(*lock);
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    long total = 0;
    std::ifstream(counter) >> total;
    EXPECT_EQ(total, PROCESSES * ROUNDS);
}

// The folder's name is predictable, so another user could make it (or a link) first.
TEST(DeviceLock, RefusesAFolderThatIsNotThisUsersDirectory) {
    TempFolder temp;
    std::filesystem::path own = temp.path() / "own";
    std::filesystem::create_directory(own);
    std::filesystem::path link = temp.path() / "link";
    std::filesystem::create_directory_symlink(own, link);
    std::filesystem::path file = temp.path() / "file";
    std::ofstream(file) << "x";
    std::filesystem::path foreign = temp.path() / "foreign";
    std::filesystem::create_directory(foreign);
    // Root owns "/" and may change owners, so it hands a folder to another uid. An ordinary user
    // cannot do that and takes "/" instead.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    } else {
        foreign = "/";  // root's, not ours
    }

    // The link points to a folder this user owns, so it is refused for being a link. The path
    // below a regular file fails because no directory can be made there.
    for (const auto& folder : {link, file, file / "below", foreign}) {
        auto lock = acquire_device_lock(folder, 3000ms);
        ASSERT_FALSE(lock) << folder;
        EXPECT_EQ(lock.error(), LockError::System) << folder;
    }
    EXPECT_FALSE(std::filesystem::exists(own / "device.lock"));
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "foreign" / "device.lock"));
}

}  // namespace
}  // namespace shared_signin

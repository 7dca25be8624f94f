// The device lock under races between processes: stale take-overs that start together, and a
// holder that is stopped past the stale limit and releases after another took over.
#include "shared_signin/device_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_folder.h"

namespace shared_signin {
namespace {

using namespace std::chrono_literals;

// A lock file left by a holder that died `age` ago.
void plant_stale_lock(const std::filesystem::path& folder, std::chrono::seconds age) {
    std::ofstream(folder / "device.lock") << "999999\n";
    timespec times[2]{};
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[1] = times[0];
    times[1].tv_sec -= age.count();
    ::utimensat(AT_FDCWD, (folder / "device.lock").c_str(), times, 0);
}

// What the racers share: two barriers per round and what they saw.
struct Arena {
    pthread_barrier_t start, end;
    std::atomic<int> holders_this_round;
    std::atomic<int> rounds_with_two_holders;
    std::atomic<int> rounds_without_holder;
};

// While holding the lock a racer makes a witness file exclusively; finding it there means a
// second holder at the same time.
bool hold_with_witness(const std::filesystem::path& witness) {
    const int fd = ::open(witness.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::this_thread::sleep_for(2ms);
    ::close(fd);
    ::unlink(witness.c_str());
    return true;
}

TEST(DeviceLockRace, StaleTakeOverHasOneHolderInEveryRound) {
    constexpr int RACERS = 8;
    constexpr int ROUNDS = 200;
    TempFolder temp;
    const std::filesystem::path folder = temp.path() / "run";
    const std::filesystem::path witness = temp.path() / "witness";
    std::filesystem::create_directory(folder);

    void* shared =
        ::mmap(nullptr, sizeof(Arena), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* arena = new (shared) Arena{};
    pthread_barrierattr_t attr;
    pthread_barrierattr_init(&attr);
    pthread_barrierattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_barrier_init(&arena->start, &attr, RACERS + 1);
    pthread_barrier_init(&arena->end, &attr, RACERS + 1);

    std::vector<pid_t> racers;
    for (int r = 0; r < RACERS; ++r) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int round = 0; round < ROUNDS; ++round) {
                pthread_barrier_wait(&arena->start);
                if (auto lock = acquire_device_lock(folder, 0ms)) {
                    arena->holders_this_round.fetch_add(1);
                    if (!hold_with_witness(witness)) arena->rounds_with_two_holders.fetch_add(1);
                    release_device_lock(*lock);
                }
                pthread_barrier_wait(&arena->end);
            }
            ::_exit(0);
        }
        racers.push_back(child);
    }
    int overlapping = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        std::filesystem::remove(folder / "device.lock");
        plant_stale_lock(folder, 21s);
        arena->holders_this_round = 0;
        const int before = arena->rounds_with_two_holders.load();
        pthread_barrier_wait(&arena->start);
        pthread_barrier_wait(&arena->end);
        overlapping += arena->rounds_with_two_holders.load() != before;
        if (arena->holders_this_round.load() == 0) arena->rounds_without_holder.fetch_add(1);
    }
    for (pid_t child : racers) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    std::printf("racers: %d processes, %d rounds: %d rounds with two holders\n", RACERS, ROUNDS,
                overlapping);
    EXPECT_EQ(overlapping, 0) << "rounds with two holders at once";
    EXPECT_EQ(arena->rounds_without_holder.load(), 0) << "rounds in which no racer got the lock";
    ::munmap(shared, sizeof(Arena));
}

// A holder stopped past the stale limit loses the lock to the next shell; when it resumes and
// releases, the file it removes must not be the new holder's.
TEST(DeviceLockRace, AStoppedHolderReleasingLateLeavesTheNewHoldersLock) {
    TempFolder temp;
    const std::filesystem::path folder = temp.path() / "run";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t stopped = ::fork();
    ASSERT_GE(stopped, 0);
    if (stopped == 0) {
        auto lock = acquire_device_lock(folder, 3000ms);
        const char byte = lock ? '1' : '0';
        (void)!::write(ready[1], &byte, 1);
        if (!lock) ::_exit(1);
        ::raise(SIGSTOP);
        release_device_lock(*lock);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, '1');
    int status = 0;
    ASSERT_EQ(::waitpid(stopped, &status, WUNTRACED), stopped);
    ASSERT_TRUE(WIFSTOPPED(status));
    // Stopped, its heartbeat cannot refresh the file: it goes stale as after 25 s.
    plant_stale_lock(folder, 25s);

    auto taken = acquire_device_lock(folder, 3000ms);
    ASSERT_TRUE(taken) << "the stale lock was not taken over";
    ::kill(stopped, SIGCONT);
    ASSERT_EQ(::waitpid(stopped, &status, 0), stopped);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::string content;
    std::ifstream(folder / "device.lock") >> content;
    EXPECT_EQ(content, std::to_string(::getpid())) << "the late release removed the new lock";
    auto third = acquire_device_lock(folder, 200ms);
    EXPECT_FALSE(third) << "a third shell got the lock while the new holder had it";
    if (third) release_device_lock(*third);

    release_device_lock(*taken);
    EXPECT_FALSE(std::filesystem::exists(folder / "device.lock"));
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
}  // namespace shared_signin

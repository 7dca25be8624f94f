#include "device_lock.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime_folder.h"

namespace signin {
namespace {

using namespace std::chrono_literals;

constexpr auto POLL = 40ms;
constexpr auto STALE_AFTER = 20s;
// Well inside the stale limit, so a few missed beats still leave the file fresh.
constexpr auto HEARTBEAT = 5s;

// A lock file last modified more than 20 s ago; a time in the future is never stale.
bool is_stale(const std::filesystem::path& lock_path) {
    struct stat info {};
    if (::stat(lock_path.c_str(), &info) != 0) return false;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::int64_t seconds = static_cast<std::int64_t>(now.tv_sec) - info.st_mtim.tv_sec;
    std::int64_t nanos = static_cast<std::int64_t>(now.tv_nsec) - info.st_mtim.tv_nsec;
    if (nanos < 0) --seconds, nanos += 1'000'000'000;
    constexpr std::int64_t limit = std::chrono::seconds(STALE_AFTER).count();
    return seconds > limit || (seconds == limit && nanos > 0);
}

void write_holder_pid(int fd) {
    std::string content = std::to_string(::getpid()) + "\n";
    // The content is informative only; a short or failed write changes nothing.
    ssize_t ignored = ::write(fd, content.data(), content.size());
    (void)ignored;
}

}  // namespace

struct DeviceLock::Heartbeat {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    int fd = -1;  // our own lock file, so a file that replaced it is never touched
    std::thread thread;

    explicit Heartbeat(int lock_fd) : fd(lock_fd) {
        thread = std::thread([this] {
            std::unique_lock guard(mutex);
            while (!wake.wait_for(guard, HEARTBEAT, [this] { return stopping; })) {
                ::futimens(fd, nullptr);
            }
        });
    }

    ~Heartbeat() {
        {
            std::lock_guard guard(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
        ::close(fd);
    }
};

DeviceLock::DeviceLock(std::filesystem::path path, std::unique_ptr<Heartbeat> heartbeat)
    : path_(std::move(path)), held_(true), heartbeat_(std::move(heartbeat)) {}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : path_(std::move(other.path_)),
      held_(std::exchange(other.held_, false)),
      heartbeat_(std::move(other.heartbeat_)) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
    if (this != &other) {
        stop_heartbeat();
        path_ = std::move(other.path_);
        held_ = std::exchange(other.held_, false);
        heartbeat_ = std::move(other.heartbeat_);
    }
    return *this;
}

DeviceLock::~DeviceLock() {
    stop_heartbeat();
}

void DeviceLock::stop_heartbeat() {
    heartbeat_.reset();
}

std::expected<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& folder,
                                                         std::chrono::milliseconds wait) {
    if (!make_folders(folder) || !folder_is_ours(folder)) {
        return std::unexpected(LockError::System);
    }
    ::chmod(folder.c_str(), 0700);  // a failure leaves the folder as it was; the lock still works

    std::filesystem::path lock_path = folder / "device.lock";
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        int fd = ::open(lock_path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            write_holder_pid(fd);
            std::unique_ptr<DeviceLock::Heartbeat> heartbeat;
            try {
                heartbeat = std::make_unique<DeviceLock::Heartbeat>(fd);
            } catch (const std::exception&) {
                ::close(fd);  // no thread to spare: the lock holds, only without refreshing
            }
            return DeviceLock(lock_path, std::move(heartbeat));
        }
        if (errno == EINTR) continue;
        if (errno != EEXIST) return std::unexpected(LockError::System);
        if (is_stale(lock_path)) {
            ::unlink(lock_path.c_str());
            continue;
        }
        if (std::chrono::steady_clock::now() - start >= wait) {
            return std::unexpected(LockError::Busy);
        }
        std::this_thread::sleep_for(POLL);
    }
}

void release_device_lock(DeviceLock& lock) {
    if (!lock.held_) return;
    lock.stop_heartbeat();
    ::unlink(lock.path_.c_str());
    lock.held_ = false;
}

}  // namespace signin

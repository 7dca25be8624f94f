#include "shared_signin/device_lock.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shared_signin/runtime_folder.h"

namespace shared_signin {
namespace {

using namespace std::chrono_literals;

constexpr auto POLL = 40ms;
constexpr auto STALE_AFTER = 20s;
// Well inside the stale limit, so a few missed beats still leave the file fresh.
constexpr auto HEARTBEAT = 5s;
// The guard is held only for a status read and an unlink; a shell that cannot get it in this
// time removes nothing (its lock attempt goes on polling, its release leaves a file that goes
// stale).
constexpr auto GUARD_WAIT = 1s;

// Last modified more than 20 s ago; a time in the future is never stale.
bool is_stale(const struct stat& info) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::int64_t seconds = static_cast<std::int64_t>(now.tv_sec) - info.st_mtim.tv_sec;
    std::int64_t nanos = static_cast<std::int64_t>(now.tv_nsec) - info.st_mtim.tv_nsec;
    if (nanos < 0) --seconds, nanos += 1'000'000'000;
    constexpr std::int64_t limit = std::chrono::seconds(STALE_AFTER).count();
    return seconds > limit || (seconds == limit && nanos > 0);
}

// A kernel lock on the runtime folder itself, which stays in place. Every removal of
// "device.lock" by this library (a stale take-over, a release) looks at the file and removes it
// under this guard, so the file removed is the one just judged, never one that another shell
// made its own in between. Creating the file needs no guard: it succeeds only while the name
// is free. Released when closed, also when the process dies.
class FolderGuard {
  public:
    explicit FolderGuard(const std::filesystem::path& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC)) {
        const auto until = std::chrono::steady_clock::now() + GUARD_WAIT;
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) ||
                std::chrono::steady_clock::now() >= until) {
                ::close(std::exchange(fd_, -1));
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
    }
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;
    ~FolderGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_;
};

// Removes the lock file when it is stale; true when it did. Judged once without the guard (the
// common case: fresh, nothing to do) and again under it, where no other shell of this version
// can remove or replace the file.
bool remove_if_stale(const std::filesystem::path& folder, const std::filesystem::path& lock_path) {
    struct stat info {};
    if (::stat(lock_path.c_str(), &info) != 0 || !is_stale(info)) return false;
    FolderGuard guard(folder);
    if (!guard || ::stat(lock_path.c_str(), &info) != 0 || !is_stale(info)) return false;
    ::unlink(lock_path.c_str());
    return true;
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
    std::thread thread;

    // `fd` is the holder's own lock file, so a file that replaced it is never touched.
    explicit Heartbeat(int fd) {
        thread = std::thread([this, fd] {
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
    }
};

DeviceLock::DeviceLock(std::filesystem::path path, int fd, std::unique_ptr<Heartbeat> heartbeat)
    : path_(std::move(path)), fd_(fd), held_(true), heartbeat_(std::move(heartbeat)) {}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      held_(std::exchange(other.held_, false)),
      heartbeat_(std::move(other.heartbeat_)) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
    if (this != &other) {
        close_file();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        held_ = std::exchange(other.held_, false);
        heartbeat_ = std::move(other.heartbeat_);
    }
    return *this;
}

DeviceLock::~DeviceLock() {
    close_file();
}

void DeviceLock::close_file() {
    heartbeat_.reset();  // first: the heartbeat uses the file
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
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
                // No thread to spare: the lock holds, only without refreshing.
            }
            return DeviceLock(lock_path, fd, std::move(heartbeat));
        }
        if (errno == EINTR) continue;
        if (errno != EEXIST) return std::unexpected(LockError::System);
        if (remove_if_stale(folder, lock_path)) continue;
        if (std::chrono::steady_clock::now() - start >= wait) {
            return std::unexpected(LockError::Busy);
        }
        std::this_thread::sleep_for(POLL);
    }
}

void release_device_lock(DeviceLock& lock) {
    if (!lock.held_) return;
    lock.heartbeat_.reset();
    {
        FolderGuard guard(lock.path_.parent_path());
        struct stat named {
        }, own{};
        if (guard && ::stat(lock.path_.c_str(), &named) == 0 && ::fstat(lock.fd_, &own) == 0 &&
            named.st_dev == own.st_dev && named.st_ino == own.st_ino) {
            ::unlink(lock.path_.c_str());
        }
    }
    lock.close_file();
    lock.held_ = false;
}

}  // namespace shared_signin

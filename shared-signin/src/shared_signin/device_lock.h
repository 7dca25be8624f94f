// The device lock: exclusive creation of "device.lock" in the runtime folder orders every
// read-modify-write of the shared record across the user's shells (and threads).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>

namespace shared_signin {

// Busy: the wait ran out. System: the folder or the lock file could not be made, or the
// folder is not this user's own directory. Callers report both as "busy".
enum class LockError : std::uint8_t { Busy, System };

// A held lock. While held, a heartbeat thread refreshes the file's modification time every
// few seconds, so only a dead (or stopped) holder's file goes stale (20 s). Dropping the
// handle stops the heartbeat but leaves the file; every holder calls release_device_lock
// explicitly. The handle knows its file by inode, so it never removes another holder's.
class DeviceLock {
  public:
    DeviceLock(DeviceLock&&) noexcept;
    DeviceLock& operator=(DeviceLock&&) noexcept;
    ~DeviceLock();

    const std::filesystem::path& path() const { return path_; }
    bool held() const { return held_; }

  private:
    struct Heartbeat;
    DeviceLock(std::filesystem::path path, int fd, std::unique_ptr<Heartbeat> heartbeat);
    void close_file();

    std::filesystem::path path_;
    // Kept open while held: the heartbeat touches it, release compares it with what the path
    // names, and an open file's inode cannot be reused by a new lock file meanwhile.
    int fd_ = -1;
    bool held_ = false;
    std::unique_ptr<Heartbeat> heartbeat_;

    friend std::expected<DeviceLock, LockError> acquire_device_lock(
        const std::filesystem::path& folder, std::chrono::milliseconds wait);
    friend void release_device_lock(DeviceLock& lock);
};

// Creates the folder (mode 0700), then tries to create folder/"device.lock" every 40 ms until
// `wait` has passed; a file last modified more than 20 s ago is removed and taken at once.
// Take-overs and releases are ordered by a kernel lock on the folder, so of the shells that
// find one stale file together only one removes it.
std::expected<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& folder,
                                                         std::chrono::milliseconds wait);

// Removes the lock file when held and still this holder's own (a holder stopped past the
// stale limit may find another's file there); calling it again does nothing. Never fails.
void release_device_lock(DeviceLock& lock);

}  // namespace shared_signin

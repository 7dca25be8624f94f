#include "shared_signin/signout.h"

#include <atomic>
#include <cerrno>
#include <limits>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "shared_signin/device_lock.h"
#include "shared_signin/log.h"
#include "shared_signin/marker.h"
#include "shared_signin/runtime_folder.h"

namespace shared_signin {

std::string_view sign_out_error_word(SignOutError error) {
    switch (error) {
        case SignOutError::Busy:
            return "busy";
        case SignOutError::NoVault:
            return "no-vault";
    }
    return "no-vault";
}

std::expected<bool, SignOutError> sign_out_everywhere(SharedVault& vault) {
    auto lock = acquire_device_lock(vault.runtime_folder, vault.lock_wait);
    if (!lock) return std::unexpected(SignOutError::Busy);

    RecordLookup lookup = load_shared_record(vault);
    if (lookup.kind == RecordLookup::Kind::VaultUnavailable) {
        release_device_lock(*lock);
        return std::unexpected(SignOutError::NoVault);
    }
    bool found = lookup.kind == RecordLookup::Kind::Found;
    if (found) logout_everywhere(vault.client, lookup.record->refresh_token);

    if (!delete_shared_record(vault)) {
        release_device_lock(*lock);
        return std::unexpected(SignOutError::NoVault);
    }
    // A marker that did not move reaches no running shell: the sign-out has not happened
    // everywhere, so it is not reported as done.
    const bool marked = write_signed_out_at(vault.runtime_folder);
    release_device_lock(*lock);
    if (!marked) return std::unexpected(SignOutError::Busy);
    return found;
}

namespace {

bool write_all(int fd, std::string_view rest) {
    while (!rest.empty()) {
        ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        rest.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// A new file beside the marker, made exclusively so that nothing already there is opened.
int create_temporary(const std::filesystem::path& folder, std::filesystem::path& path) {
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = folder / (".signed-out-at." + std::to_string(::getpid()) + "." +
                         std::to_string(serial.fetch_add(1)));
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

bool write_signed_out_at(const std::filesystem::path& folder) {
    make_folders(folder);
    if (!folder_is_ours(folder)) return false;

    std::int64_t previous = read_signed_out_at(folder);
    // Strictly larger than before even when the clock stands still or runs behind; the
    // largest value stays where it is rather than wrapping round.
    std::int64_t next =
        previous == std::numeric_limits<std::int64_t>::max() ? previous : previous + 1;
    std::int64_t value = std::max(now_millis(), next);

    // Written aside and renamed into place: a reader sees the old value or the new one,
    // never a truncated file, and a full disk leaves the old value where it was.
    std::filesystem::path temporary;
    int fd = create_temporary(folder, temporary);
    if (fd < 0) return false;
    bool written = write_all(fd, std::to_string(value) + "\n") && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (written && ::rename(temporary.c_str(), (folder / "signed-out-at").c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

std::expected<bool, std::string> signin_forget_task(const Settings& settings,
                                                    const std::filesystem::path& folder) {
    std::expected<bool, SignOutError> outcome;
    {
        SharedVault vault = open_shared_vault(settings, folder);
        outcome = sign_out_everywhere(vault);
    }
    if (!outcome) {
        std::string word(sign_out_error_word(outcome.error()));
        signin_log("forget: " + word);
        return std::unexpected(word);
    }
    signin_log(*outcome ? "forget: record removed" : "forget: no record");
    return *outcome;
}

}  // namespace shared_signin

/*
 * Signs the user out of every shell: the platform is told, the keyring item is removed and a time
 * marker is advanced. signin_forget_task opens a vault, runs sign_out_everywhere on it and turns
 * the outcome into a log line and an error word. The steps run under the device lock in a fixed
 * order, because the refresh token must be read before the item that holds it is deleted.
 */
#include "signout.h"

#include <cerrno>
#include <limits>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "device_lock.h"
#include "log.h"
#include "marker.h"
#include "runtime.h"
#include "runtime_folder.h"

namespace signin {

std::string_view sign_out_error_word(SignOutError error) {
    switch (error) {
        case SignOutError::Busy:
            return "busy";
        case SignOutError::NoVault:
            return "no-vault";
    }
    // Reached only by a value outside the enumerators; it keeps a result on each path.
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
    // Nothing is taken from this call, so the local item is deleted whatever the platform answers.
    if (found) logout_everywhere(vault.client, lookup.record->refresh_token);

    // Also runs after NoRecord, so an item whose secret does not parse is removed too.
    if (!delete_shared_record(vault)) {
        release_device_lock(*lock);
        return std::unexpected(SignOutError::NoVault);
    }
    // Comes after the delete, so a failed delete leaves the marker unmoved.
    write_signed_out_at(vault.runtime_folder);
    release_device_lock(*lock);
    return found;
}

void write_signed_out_at(const std::filesystem::path& folder) {
    make_folders(folder);
    if (!folder_is_ours(folder)) return;

    std::int64_t previous = read_signed_out_at(folder);
    // Strictly larger than before even when the clock stands still or runs behind; the
    // largest value stays where it is rather than wrapping round.
    std::int64_t next =
        previous == std::numeric_limits<std::int64_t>::max() ? previous : previous + 1;
    // With an old marker of 5000, a clock at 4000 gives 5001 and a clock at 9000 gives 9000.
    std::int64_t value = std::max(now_millis(), next);

    std::string content = std::to_string(value) + "\n";
    std::filesystem::path path = folder / "signed-out-at";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return;
    std::string_view rest = content;
    while (!rest.empty()) {
        ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A write may take only part: if 10 of 14 bytes went out, the next round sends the last 4.
        rest.remove_prefix(static_cast<size_t>(written));
    }
    ::close(fd);
}

std::expected<bool, std::string> signin_forget_task(const std::filesystem::path& folder) {
    std::expected<bool, SignOutError> outcome;
    {
        // The inner scope destroys the vault before the outcome is logged.
        SharedVault vault = open_shared_vault(folder);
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

}  // namespace signin

// The one installer download in progress and the update commands that fill and start it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace shell {
class App;
class Window;
}  // namespace shell

namespace desktop {

// One owned file descriptor.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void close();

  private:
    int fd_;
};

// The download in progress: installer file, announced size (0: unknown), bytes appended,
// whether its installer has been started, and the file held open under an exclusive lock
// (flock) for as long as the slot keeps it, so that no other instance streams into it.
struct PendingDownload {
    std::filesystem::path path;
    std::uint64_t total = 0;
    std::uint64_t received = 0;
    bool started = false;
    Fd held;
};

// Application state shared by the update commands; the mutex guards `download` only.
struct UpdateSlot {
    std::mutex mutex;
    std::optional<PendingDownload> download;
};

// How an installer of one kind is started.
enum class InstallerLaunch {
    RunWithSwitches,       // the file itself with "/S" "/UPDATE" "/R"
    MakeExecutableAndRun,  // chmod 0755, then the file itself with no arguments
    OpenWithDesktop,       // "xdg-open" with the file's path
};

struct InstallerSuffix {
    std::string_view suffix;  // lowercase
    InstallerLaunch launch;
};

// The accepted endings of installer names, tested in this order.
inline constexpr std::array<InstallerSuffix, 4> INSTALLER_SUFFIXES = {{
    {".exe", InstallerLaunch::RunWithSwitches},
    {".msi", InstallerLaunch::RunWithSwitches},
    {".appimage", InstallerLaunch::MakeExecutableAndRun},
    {".deb", InstallerLaunch::OpenWithDesktop},
}};

// Payload of "movri://update-progress"; percent is -1 while the total is unknown.
struct UpdateProgress {
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    std::int32_t percent = -1;
};

inline constexpr char UPDATE_PROGRESS_EVENT[] = "movri://update-progress";

// The last path component of `filename` (after "/" or "\"), only [A-Za-z0-9._-] kept, outer
// dots removed; empty or over 128 bytes fails "bad installer name".
base::Result<std::string> sanitize_installer_name(std::string_view filename);

// The program's own base64 reader: skips tab, LF, CR and space, stops at the first "=", drops
// leftover bits; any other byte fails "bad base64". Answers the decoded bytes.
base::Result<std::string> decode_chunk(std::string_view data);

// -1 when total is 0; else received / total * 100 rounded half away from zero, at most 100.
std::int32_t progress_percent(std::uint64_t received, std::uint64_t total);

// {"received":…,"total":…,"percent":…} with the keys in that order.
nlohmann::ordered_json update_progress_payload(const UpdateProgress& progress);

// "movri-update" inside TMPDIR (taken as it is when set) or "/tmp".
std::filesystem::path update_folder();

// The path as UTF-8 text, each ill-formed byte sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The file work of the three commands, without the application (no event, no exit).
// begin_download: creates the private update folder and the empty installer file, locks it,
// then replaces the slot's download. A file another instance holds is refused untouched.
base::Result<std::filesystem::path> begin_download(UpdateSlot& slot, std::string_view filename,
                                                   std::uint64_t total);
// append_chunk: decodes, then appends under the slot's lock; answers the progress to report.
// A chunk that cannot be written whole leaves the file at the bytes received before it.
base::Result<UpdateProgress> append_chunk(UpdateSlot& slot, std::string_view data);
// launch_download: checks the file against the slot and starts the installer (not waited for);
// from then on the download is finished and takes neither chunks nor another launch.
base::Result<std::filesystem::path> launch_download(UpdateSlot& slot);

// The three commands refuse every caller but the application's own page, before any file work:
// only the panel drives an update.

// movri_update_begin: names the installer and creates its empty file; answers its path.
// Arguments already read by the dispatcher ("filename", "total" with 0 for none).
base::Result<nlohmann::json> movri_update_begin(const shell::Window& caller, UpdateSlot& slot,
                                                const std::string& filename, std::uint64_t total);

// movri_update_chunk: appends one base64 chunk and emits "movri://update-progress" through
// `app`; answers the bytes received so far.
base::Result<nlohmann::json> movri_update_chunk(shell::App& app, const shell::Window& caller,
                                                UpdateSlot& slot, const std::string& data);

// movri_update_install: checks the download, starts the installer and asks `app` to exit
// 0.9 s later; answers the path.
base::Result<nlohmann::json> movri_update_install(shell::App& app, const shell::Window& caller,
                                                  UpdateSlot& slot);

// Sends the progress event to every listening page.
void emit_update_progress(shell::App& app, const UpdateProgress& progress);

// Body of the thread started after a launch: waits 0.9 s, then asks the app to exit with 0.
void quit_after_install(shell::App& app);

}  // namespace desktop

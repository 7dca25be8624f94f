#include "desktop/update.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/text.h"
#include "desktop/process.h"
#include "panel/own_page.h"
#include "shell/app.h"

extern char** environ;

namespace desktop {

namespace fs = std::filesystem;

void Fd::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

constexpr char BAD_NAME[] = "bad installer name";
constexpr char UNSUPPORTED_KIND[] = "unsupported installer kind";
constexpr char BAD_BASE64[] = "bad base64";
constexpr char NO_DOWNLOAD[] = "no download in progress";
constexpr char INCOMPLETE[] = "incomplete download";
constexpr char SIZE_MISMATCH[] = "size mismatch";
constexpr char START_FAILED[] = "Failed to start installer: ";
constexpr char UNSAFE_FOLDER[] = "unsafe update folder";
constexpr char UNSAFE_FILE[] = "unsafe update file";
constexpr char HELD_ELSEWHERE[] = "update: another instance is downloading this file";
constexpr char ALREADY_STARTED[] = "update: the installer has already been started";
constexpr char NOT_OWN_PAGE[] = "update: not the application's own page";

constexpr char FOLDER_NAME[] = "movri-update";
constexpr std::size_t MAX_NAME_BYTES = 128;
constexpr auto QUIT_DELAY = std::chrono::milliseconds(900);

// O_NONBLOCK keeps a planted FIFO from blocking the main thread in open(); it changes nothing
// for regular files.
constexpr int FILE_FLAGS = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

std::string os_error(int error) {
    return std::strerror(error);
}

bool kept_in_name(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

const InstallerSuffix* installer_suffix(std::string_view name) {
    const std::string lower = base::ascii_lower(name);
    for (const InstallerSuffix& entry : INSTALLER_SUFFIXES) {
        if (lower.ends_with(entry.suffix)) return &entry;
    }
    return nullptr;
}

// Values of the base64 alphabet; the rest of the bytes are marked.
constexpr std::int8_t SKIPPED = -1;
constexpr std::int8_t END = -2;
constexpr std::int8_t INVALID = -3;

constexpr std::array<std::int8_t, 256> BASE64_VALUES = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(INVALID);
    for (int i = 0; i < 26; ++i) {
        table['A' + i] = static_cast<std::int8_t>(i);
        table['a' + i] = static_cast<std::int8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        table['0' + i] = static_cast<std::int8_t>(52 + i);
    table['+'] = 62;
    table['/'] = 63;
    table['\t'] = table['\n'] = table['\r'] = table[' '] = SKIPPED;
    table['='] = END;
    return table;
}();

// Another local user must not be able to add or swap files in the update folder: it has to be
// a directory of ours, reached without a symbolic link, with no access for anyone else. The
// checks run on the opened descriptor, so nothing can change between check and use.
base::Result<Fd> open_private_folder(const fs::path& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) {
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR) return base::fail(UNSAFE_FOLDER);
        return base::fail(os_error(error));
    }
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0) return base::fail(os_error(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return base::fail(UNSAFE_FOLDER);
    // A folder of ours left open by an earlier release is closed up rather than refused.
    if ((st.st_mode & 077) != 0 && ::fchmod(dir.get(), 0700) != 0) return base::fail(UNSAFE_FOLDER);
    return dir;
}

base::Result<Fd> make_private_folder(const fs::path& folder) {
    if (folder.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(folder.parent_path(), ec);
        if (ec) return base::fail(ec.message());
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return base::fail(os_error(errno));
    return open_private_folder(folder);
}

bool same_file(const Fd& held, const struct stat& other) {
    struct stat st {};
    return ::fstat(held.get(), &st) == 0 && st.st_dev == other.st_dev && st.st_ino == other.st_ino;
}

base::Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::fail(os_error(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Runs the installer through its checked descriptor, so the file that starts is the file that
// was checked. The descriptor stays open across exec: a script's interpreter opens the same
// /proc name after the kernel has handed it over.
base::Status run_installer_file(int fd, const fs::path& path,
                                const std::vector<std::string>& args) {
    const std::string program = "/proc/self/fd/" + std::to_string(fd);
    std::vector<char*> argv = child_argv(path.native(), args);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto itself clears close-on-exec in the child only.
    posix_spawn_file_actions_adddup2(&actions, fd, fd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = spawn_with_user_umask([&] {
        return ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    });
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return base::fail(os_error(error));
    release_child(pid);
    return {};
}

base::Status start_installer(int fd, const fs::path& path) {
    const InstallerSuffix* kind = installer_suffix(path.filename().native());
    const InstallerLaunch launch = kind ? kind->launch : InstallerLaunch::OpenWithDesktop;
    switch (launch) {
        case InstallerLaunch::RunWithSwitches:
            return run_installer_file(fd, path, {"/S", "/UPDATE", "/R"});
        case InstallerLaunch::MakeExecutableAndRun:
            (void)::fchmod(fd, 0755);
            return run_installer_file(fd, path, {});
        case InstallerLaunch::OpenWithDesktop:
            break;
    }
    return start_released_child("xdg-open", {path.native()}, ChildOutput::Discard);
}

}  // namespace

base::Result<std::string> sanitize_installer_name(std::string_view filename) {
    const std::size_t cut = filename.find_last_of("/\\");
    const std::string_view last =
        cut == std::string_view::npos ? filename : filename.substr(cut + 1);
    std::string name;
    name.reserve(last.size());
    for (char c : last) {
        if (kept_in_name(c)) name.push_back(c);
    }
    const std::size_t first = name.find_first_not_of('.');
    if (first == std::string::npos) return base::fail(BAD_NAME);
    name = name.substr(first, name.find_last_not_of('.') - first + 1);
    if (name.size() > MAX_NAME_BYTES) return base::fail(BAD_NAME);
    return name;
}

base::Result<std::string> decode_chunk(std::string_view data) {
    std::string out(data.size() / 4 * 3 + 3, '\0');
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const auto* const end = p + data.size();
    char* o = out.data();
    std::uint32_t bits = 0;
    int waiting = 0;
    while (p < end) {
        // Four alphabet symbols with no bits waiting are three whole bytes: the same result as
        // the byte loop below, without its branches.
        if (waiting == 0 && end - p >= 4) {
            const int a = BASE64_VALUES[p[0]], b = BASE64_VALUES[p[1]], c = BASE64_VALUES[p[2]],
                      d = BASE64_VALUES[p[3]];
            if ((a | b | c | d) >= 0) {
                const std::uint32_t v = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
                o[0] = static_cast<char>(v >> 16);
                o[1] = static_cast<char>(v >> 8);
                o[2] = static_cast<char>(v);
                o += 3;
                p += 4;
                continue;
            }
        }
        const std::int8_t value = BASE64_VALUES[*p++];
        if (value >= 0) {
            bits = (bits << 6) | static_cast<std::uint32_t>(value);
            waiting += 6;
            if (waiting >= 8) {
                waiting -= 8;
                *o++ = static_cast<char>(bits >> waiting);
                bits &= (1u << waiting) - 1;
            }
        } else if (value == END) {
            break;
        } else if (value == INVALID) {
            return base::fail(BAD_BASE64);
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

std::int32_t progress_percent(std::uint64_t received, std::uint64_t total) {
    if (total == 0) return -1;
    const double percent =
        std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
    return percent > 100.0 ? 100 : static_cast<std::int32_t>(percent);
}

nlohmann::ordered_json update_progress_payload(const UpdateProgress& progress) {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["received"] = progress.received;
    payload["total"] = progress.total;
    payload["percent"] = progress.percent;
    return payload;
}

fs::path update_folder() {
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp ? tmp : "/tmp") / FOLDER_NAME;
}

std::string path_text(const fs::path& path) {
    return base::replace_ill_formed_utf8(path.native());
}

base::Result<fs::path> begin_download(UpdateSlot& slot, std::string_view filename,
                                      std::uint64_t total) {
    const auto name = sanitize_installer_name(filename);
    if (!name) return base::fail(name.error());
    if (!installer_suffix(*name)) return base::fail(UNSUPPORTED_KIND);

    const fs::path folder = update_folder();
    const auto dir = make_private_folder(folder);
    if (!dir) return base::fail(dir.error());
    // Truncated only after it proved to be a regular file of ours and its lock is ours.
    Fd file(::openat(dir->get(), name->c_str(), O_WRONLY | O_CREAT | FILE_FLAGS, 0666));
    if (!file) return base::fail(os_error(errno));
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return base::fail(os_error(errno));
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return base::fail(UNSAFE_FILE);
    // The lock is held through a read-only descriptor: one open for writing would keep the
    // installer from being started ("Text file busy").
    Fd reader(::openat(dir->get(), name->c_str(), O_RDONLY | FILE_FLAGS));
    if (!reader) return base::fail(os_error(errno));
    if (!same_file(reader, st)) return base::fail(UNSAFE_FILE);

    fs::path path = folder / *name;
    std::lock_guard lock(slot.mutex);
    // The lock belongs to one open file: when our own download is this file, its descriptor
    // already holds it (a second flock here would refuse us), and it is kept.
    const bool ours = slot.download && slot.download->held && same_file(slot.download->held, st);
    if (!ours && ::flock(reader.get(), LOCK_EX | LOCK_NB) != 0)
        return base::fail(errno == EWOULDBLOCK ? HELD_ELSEWHERE : os_error(errno));
    if (::ftruncate(file.get(), 0) != 0) return base::fail(os_error(errno));
    Fd held = ours ? std::move(slot.download->held) : std::move(reader);
    slot.download = PendingDownload{path, total, 0, false, std::move(held)};
    return path;
}

base::Result<UpdateProgress> append_chunk(UpdateSlot& slot, std::string_view data) {
    // Decoded before the lock: a malformed chunk never holds the slot.
    const auto bytes = decode_chunk(data);
    if (!bytes) return base::fail(bytes.error());

    UpdateProgress progress;
    {
        std::lock_guard lock(slot.mutex);
        if (!slot.download) return base::fail(NO_DOWNLOAD);
        PendingDownload& download = *slot.download;
        if (download.started) return base::fail(ALREADY_STARTED);
        const auto dir = open_private_folder(download.path.parent_path());
        if (!dir) return base::fail(dir.error());
        Fd file(::openat(dir->get(), download.path.filename().c_str(),
                         O_WRONLY | O_APPEND | FILE_FLAGS));
        if (!file) return base::fail(os_error(errno));
        const auto written = write_all(file.get(), *bytes);
        if (!written) {
            // A part of the chunk may be in (a full disk): cut it off, so that the chunk sent
            // again continues the file where `received` says it ends.
            (void)::ftruncate(file.get(), static_cast<off_t>(download.received));
            return base::fail(written.error());
        }
        download.received += bytes->size();
        file.close();
        progress.received = download.received;
        progress.total = download.total;
    }
    progress.percent = progress_percent(progress.received, progress.total);
    return progress;
}

base::Result<fs::path> launch_download(UpdateSlot& slot) {
    // Held to the end: a second install must see the first one's start.
    std::lock_guard lock(slot.mutex);
    if (!slot.download) return base::fail(NO_DOWNLOAD);
    PendingDownload& download = *slot.download;
    if (download.started) return base::fail(ALREADY_STARTED);
    const auto dir = open_private_folder(download.path.parent_path());
    if (!dir) return base::fail(dir.error() == UNSAFE_FOLDER ? UNSAFE_FOLDER : INCOMPLETE);
    const Fd file(::openat(dir->get(), download.path.filename().c_str(), O_RDONLY | FILE_FLAGS));
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<std::uint64_t>(st.st_size) != download.received)
        return base::fail(INCOMPLETE);
    if (download.total != 0 && download.total != download.received)
        return base::fail(SIZE_MISMATCH);
    const auto started = start_installer(file.get(), download.path);
    if (!started) return base::fail(START_FAILED + started.error());
    download.started = true;
    return download.path;
}

base::Result<nlohmann::json> movri_update_begin(const shell::Window& caller, UpdateSlot& slot,
                                                const std::string& filename, std::uint64_t total) {
    if (!panel::is_own_page(caller)) return base::fail(NOT_OWN_PAGE);
    const auto path = begin_download(slot, filename, total);
    if (!path) return base::fail(path.error());
    return path_text(*path);
}

base::Result<nlohmann::json> movri_update_chunk(shell::App& app, const shell::Window& caller,
                                                UpdateSlot& slot, const std::string& data) {
    if (!panel::is_own_page(caller)) return base::fail(NOT_OWN_PAGE);
    const auto progress = append_chunk(slot, data);
    if (!progress) return base::fail(progress.error());
    emit_update_progress(app, *progress);
    return progress->received;
}

base::Result<nlohmann::json> movri_update_install(shell::App& app, const shell::Window& caller,
                                                  UpdateSlot& slot) {
    if (!panel::is_own_page(caller)) return base::fail(NOT_OWN_PAGE);
    const auto path = launch_download(slot);
    if (!path) return base::fail(path.error());
    try {
        std::thread([&app] { quit_after_install(app); }).detach();
    } catch (const std::system_error&) {
        // The installer already runs and needs the shell gone; do not keep it waiting.
        app.exit(0);
    }
    return path_text(*path);
}

void emit_update_progress(shell::App& app, const UpdateProgress& progress) {
    app.emit(UPDATE_PROGRESS_EVENT, update_progress_payload(progress));
}

void quit_after_install(shell::App& app) {
    std::this_thread::sleep_for(QUIT_DELAY);
    app.exit(0);
}

}  // namespace desktop

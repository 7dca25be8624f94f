/*
 * Works out where the web views keep data and cache for an identifier, creates those folders, and
 * separately narrows the process umask. prepare_webview_folders reads the environment and passes
 * it to two functions that only compute paths, then makes each folder private. The umask half
 * shares one atomic, written by the narrowing and read by user_umask. Order matters between the
 * halves: parent folders created after the narrowing come out 0700 instead of following the user's
 * own umask.
 */
#include "shell/data_dir.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <glib.h>

namespace shell {

namespace {

std::optional<std::string> user_folder(std::optional<std::string_view> xdg,
                                       std::optional<std::string_view> home,
                                       std::string_view fallback, std::string_view identifier) {
    std::string base;
    // A relative XDG value is passed over in favour of home. With home "/home/u", fallback
    // ".cache" and identifier "app" the result is "/home/u/.cache/app".
    if (xdg && xdg->starts_with('/'))
        base = *xdg;
    else if (home && !home->empty())
        base = std::string(*home) + "/" + std::string(fallback);
    else
        return std::nullopt;
    if (!base.ends_with('/')) base += '/';
    return base + std::string(identifier);
}

std::optional<std::string_view> env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string_view>(v) : std::nullopt;
}

// Parents as the user's umask makes them; the folder itself 0700. One of ours that an earlier
// release left open is closed up; one of somebody else's is left as it is.
base::Status make_private_folder(const std::string& dir) {
    const std::size_t cut = dir.find_last_of('/');
    if (cut != std::string::npos && cut > 0 &&
        g_mkdir_with_parents(dir.substr(0, cut).c_str(), 0777) != 0)
        return base::fail(std::strerror(errno));
    // EEXIST is accepted so that later starts succeed; O_DIRECTORY below then fails if the name
    // belongs to something other than a folder.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return base::fail(std::strerror(errno));
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return base::fail(std::strerror(errno));
    struct stat st {};
    // Checked and changed through one descriptor, so both act on the same folder. Mode 0755 & 077
    // leaves 055, hence the chmod; 0700 leaves 0.
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
        (void)::fchmod(fd, 0700);
    ::close(fd);
    return {};
}

// -1 means never narrowed; a real umask is never negative.
std::atomic<int> narrowed_from{-1};

}  // namespace

std::optional<std::string> webview_data_dir(std::optional<std::string_view> xdg_data_home,
                                            std::optional<std::string_view> home,
                                            std::string_view identifier) {
    return user_folder(xdg_data_home, home, ".local/share", identifier);
}

std::optional<std::string> webview_cache_dir(std::optional<std::string_view> xdg_cache_home,
                                             std::optional<std::string_view> home,
                                             std::string_view identifier) {
    return user_folder(xdg_cache_home, home, ".cache", identifier);
}

base::Result<std::optional<WebviewFolders>> prepare_webview_folders(std::string_view identifier) {
    auto home = env("HOME");
    if (!home || home->empty()) {
        // The view points into storage that getpwuid may reuse, so it must be consumed before
        // another such lookup; user_folder copies it.
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    auto data = webview_data_dir(env("XDG_DATA_HOME"), home, identifier);
    auto cache = webview_cache_dir(env("XDG_CACHE_HOME"), home, identifier);
    // An unknown folder is a successful but empty result, distinct from the error returned when
    // creation fails.
    if (!data || !cache) return std::optional<WebviewFolders>{};
    for (const std::string* dir : {&*data, &*cache}) {
        if (auto made = make_private_folder(*dir); !made) return base::fail(made.error());
    }
    return WebviewFolders{std::move(*data), std::move(*cache)};
}

void keep_webkit_files_private() {
    static std::once_flag once;
    // umask returns the previous mask. A second run would get 077 back and overwrite the user's
    // value, which the once flag prevents.
    std::call_once(once, [] { narrowed_from = static_cast<int>(::umask(077)); });
}

std::optional<mode_t> user_umask() {
    const int mask = narrowed_from;
    if (mask < 0) return std::nullopt;
    return static_cast<mode_t>(mask);
}

}  // namespace shell

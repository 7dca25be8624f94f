/*
 * Works out, creates and checks the per-user folder, and reads the on/off switch and the wall
 * clock. The environment is read on each call and nothing is cached, so two shells reach the same
 * folder only when they see the same variables. Computing the path does not touch the disk:
 * make_folders creates the folder, and folder_is_ours then tells whether it may be used.
 */
#include "shared_signin/runtime_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"

namespace shared_signin {
namespace {

// The value, or none when unset; not required to be UTF-8.
const char* env(const char* name) {
    return std::getenv(name);
}

// Low 32 bits of 64-bit FNV-1a, computed in 32 bits: the same digits.
std::uint32_t home_hash(std::string_view home) {
    std::uint32_t hash = 0x84222325u;
    for (unsigned char byte : home) {
        hash ^= byte;
        hash *= 0x1b3u;
    }
    return hash;
}

}  // namespace

bool shared_signin_enabled() {
    const char* value = env("MOVRI_SHARED_SIGNIN");
    // Text that is not UTF-8 counts as on. After trimming, " 0 " switches the sign-in off, while
    // "00" or "false" leaves it on.
    if (value == nullptr || !base::is_utf8(value)) return true;
    return base::trim_unicode_space(value) != "0";
}

std::filesystem::path signin_runtime_dir() {
    if (const char* dir = env("MOVRI_SIGNIN_DIR"); dir != nullptr && *dir != '\0') {
        return std::filesystem::path(dir);
    }
    std::string base;
    if (const char* runtime = env("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        base = runtime;
    } else if (const char* tmp = env("TMPDIR"); tmp != nullptr) {
        base = tmp;
    } else {
        base = "/tmp";
    }
    const char* home = env("HOME");
    std::string_view home_text = (home != nullptr && base::is_utf8(home)) ? home : "";
    char name[32];
    std::snprintf(name, sizeof name, "movri-signin-%08x", home_hash(home_text));
    // An empty base gets no slash, so the name stays relative instead of landing in the root.
    if (!base.empty() && base.back() != '/') base.push_back('/');
    return std::filesystem::path(base + name);
}

std::int64_t now_millis() {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return 0;
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

bool make_folders(const std::filesystem::path& folder) {
    std::string path = folder.string();
    if (path.empty()) return false;
    // Each prefix that ends before a "/", then the whole path.
    for (size_t cut = path.find('/', 1);; cut = path.find('/', cut + 1)) {
        // "/a/b" makes "/a", then "/a/b"; in "/a//b" the prefix "/a/" is skipped because it ends
        // in a slash.
        std::string prefix = path.substr(0, cut);
        if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), 0777) != 0 &&
            errno != EEXIST) {
            return false;
        }
        if (cut == std::string::npos) break;
    }
    // mkdir also answers EEXIST for a plain file of that name, so only this test proves a
    // directory.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool folder_is_ours(const std::filesystem::path& folder) {
    struct stat info {};
    // lstat examines a symbolic link itself, so a link fails even when it points to a folder of
    // this user.
    if (::lstat(folder.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

}  // namespace shared_signin

#include "shell/data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <glib.h>

namespace shell {

std::optional<std::string> webview_data_dir(std::optional<std::string_view> xdg_data_home,
                                            std::optional<std::string_view> home,
                                            std::string_view identifier) {
    std::string base;
    if (xdg_data_home && xdg_data_home->starts_with('/'))
        base = *xdg_data_home;
    else if (home && !home->empty())
        base = std::string(*home) + "/.local/share";
    else
        return std::nullopt;
    if (!base.ends_with('/')) base += '/';
    return base + std::string(identifier);
}

base::Result<std::optional<std::string>> prepare_webview_data_dir(std::string_view identifier) {
    auto env = [](const char* name) -> std::optional<std::string_view> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string_view>(v) : std::nullopt;
    };
    auto home = env("HOME");
    if (!home || home->empty()) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    auto dir = webview_data_dir(env("XDG_DATA_HOME"), home, identifier);
    if (!dir) return std::optional<std::string>{};
    if (g_mkdir_with_parents(dir->c_str(), 0777) != 0) return base::fail(std::strerror(errno));
    return dir;
}

}  // namespace shell

// The path group: the user's base folders and POSIX path arithmetic.
#include <unistd.h>

#include <climits>

#include "shell/detail/groups.h"
#include "shell/detail/path_ops.h"

namespace shell::detail {

namespace {

// Selects the source that base_folder asks; several entries can share one source and differ only
// in what is appended to it.
enum class Base { Special, Cache, Config, Data, Temp, Home, Runtime, Executable };

// The base folders by name and by their number in the page API's enumeration.
struct BaseDirectory {
    // A page may send either this number or the name; find_directory compares both.
    int number;
    std::string_view name;
    Base base;
    GUserDirectory special;  // for Base::Special
    std::string_view below;  // appended to the base folder
    bool per_app;            // then the application identifier
};

// The special column is read only for Base::Special, so the other rows leave it as {}. Numbers and
// names have to stay distinct, because find_directory returns the first row that matches.
constexpr BaseDirectory BASE_DIRECTORIES[] = {
    {1, "audio", Base::Special, G_USER_DIRECTORY_MUSIC, "", false},
    {2, "cache", Base::Cache, {}, "", false},
    {3, "config", Base::Config, {}, "", false},
    {4, "data", Base::Data, {}, "", false},
    {5, "local_data", Base::Data, {}, "", false},
    {6, "document", Base::Special, G_USER_DIRECTORY_DOCUMENTS, "", false},
    {7, "download", Base::Special, G_USER_DIRECTORY_DOWNLOAD, "", false},
    {8, "picture", Base::Special, G_USER_DIRECTORY_PICTURES, "", false},
    {9, "public", Base::Special, G_USER_DIRECTORY_PUBLIC_SHARE, "", false},
    {10, "video", Base::Special, G_USER_DIRECTORY_VIDEOS, "", false},
    {11, "resource", Base::Executable, {}, "", false},
    {12, "temp", Base::Temp, {}, "", false},
    {13, "app_config", Base::Config, {}, "", true},
    {14, "app_data", Base::Data, {}, "", true},
    {15, "app_local_data", Base::Data, {}, "", true},
    {16, "app_cache", Base::Cache, {}, "", true},
    {17, "app_log", Base::Data, {}, "", true},
    {18, "desktop", Base::Special, G_USER_DIRECTORY_DESKTOP, "", false},
    {19, "executable", Base::Home, {}, ".local/bin", false},
    {20, "font", Base::Data, {}, "fonts", false},
    {21, "home", Base::Home, {}, "", false},
    {22, "runtime", Base::Runtime, {}, "", false},
    {23, "template", Base::Special, G_USER_DIRECTORY_TEMPLATES, "", false},
};

// Looks the folder up afresh on each call and copies it into a string, since the GLib pointers are
// not owned here. An empty result means the system has no such folder, and path_group turns that
// into a rejection.
std::optional<std::string> base_folder(const BaseDirectory& d) {
    const char* dir = nullptr;
    // Declared outside the switch because dir may point into it and is still read after the switch
    // ends.
    std::string exe;
    switch (d.base) {
        case Base::Special:
            dir = g_get_user_special_dir(d.special);
            break;
        case Base::Cache:
            dir = g_get_user_cache_dir();
            break;
        case Base::Config:
            dir = g_get_user_config_dir();
            break;
        case Base::Data:
            dir = g_get_user_data_dir();
            break;
        case Base::Temp:
            dir = g_get_tmp_dir();
            break;
        case Base::Home:
            dir = g_get_home_dir();
            break;
        case Base::Runtime:
            dir = g_get_user_runtime_dir();
            break;
        case Base::Executable: {
            char buf[PATH_MAX];
            // readlink writes no terminating zero, so the length n bounds the view built from buf.
            // For a program at /opt/app/bin/tool the result is /opt/app/bin.
            ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            exe = path::dirname(std::string_view(buf, static_cast<std::size_t>(n)));
            dir = exe.c_str();
            break;
        }
    }
    // g_get_user_special_dir gives null for a folder the user has not set up; an empty string is
    // treated the same way.
    if (!dir || !*dir) return std::nullopt;
    return std::string(dir);
}

// Matches an integer against the number or a string against the name, so 20 and "font" find the
// same row. Any other JSON type finds nothing and gives null. The pointer refers to the constant
// table and stays valid.
const BaseDirectory* find_directory(const nlohmann::json& v) {
    for (const auto& d : BASE_DIRECTORIES)
        if ((v.is_number_integer() && v.get<std::int64_t>() == d.number) ||
            (v.is_string() && v.get_ref<const std::string&>() == d.name))
            return &d;
    return nullptr;
}

// When the working directory can't be read, "/" stands in, so path::resolve still has a base to
// start from.
std::string cwd() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

}  // namespace

void path_group(GroupCall& call) {
    std::string_view c = call.command;
    auto need = [&](std::string_view key) { call.resolver.reject(missing_key_text(c, key)); };
    // Gives nothing when the list is absent, is no array or holds one entry that is no string; the
    // caller reports all three as a missing "paths" key. An empty array is valid: join then yields
    // "." and resolve yields the working directory.
    auto paths = [&]() -> std::optional<std::vector<std::string>> {
        if (!call.args.is_object() || !call.args.contains("paths")) return std::nullopt;
        const auto& list = call.args["paths"];
        if (!list.is_array()) return std::nullopt;
        std::vector<std::string> out;
        for (const auto& p : list) {
            if (!p.is_string()) return std::nullopt;
            out.push_back(p.get<std::string>());
        }
        return out;
    };

    if (c == "resolve_directory") {
        if (!call.args.is_object() || !call.args.contains("directory")) return need("directory");
        const BaseDirectory* d = find_directory(call.args["directory"]);
        if (!d) return call.resolver.reject("path.resolve_directory: unknown base directory");
        auto folder = base_folder(*d);
        if (!folder)
            return call.resolver.reject("path.resolve_directory: the " + std::string(d->name) +
                                        " folder is not known on this system");
        // The order of the parts is the order in the final path: base folder, fixed subfolder,
        // application identifier, "logs", then the page's own "path". With a data folder of
        // /home/u/.local/share, directory 20 and path "a.ttf" give
        // /home/u/.local/share/fonts/a.ttf.
        std::vector<std::string> parts{*folder};
        if (!d->below.empty()) parts.emplace_back(d->below);
        if (d->per_app) parts.push_back(call.core.context.config.identifier);
        // Row 17 shares its base and per_app flag with rows 14 and 15; this extra part is what
        // sets it apart.
        if (d->number == 17) parts.emplace_back("logs");
        if (auto sub = call.string_arg("path"); sub && !sub->empty()) parts.push_back(*sub);
        return call.resolver.resolve(path::join(parts));
    }
    if (c == "resolve" || c == "join") {
        auto list = paths();
        if (!list) return need("paths");
        // The working directory is read only for resolve; join never consults it.
        return call.resolver.resolve(c == "join" ? path::join(*list) : path::resolve(*list, cwd()));
    }
    auto p = call.string_arg("path");
    if (c == "normalize" || c == "dirname" || c == "extname" || c == "basename" ||
        c == "is_absolute") {
        // Must come before the uses of *p below. An empty but present path passes, and normalize
        // and dirname then answer ".".
        if (!p) return need("path");
        if (c == "normalize") return call.resolver.resolve(path::normalize(*p));
        if (c == "dirname") return call.resolver.resolve(path::dirname(*p));
        if (c == "extname") return call.resolver.resolve(path::extname(*p));
        if (c == "is_absolute") return call.resolver.resolve(path::is_absolute(*p));
        return call.resolver.resolve(path::basename(*p, call.string_arg("ext").value_or("")));
    }
    call.resolver.reject(call.unsupported("path"));
}

}  // namespace shell::detail

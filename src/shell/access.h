// The access table by which the shell admits page commands: permission groups, the allowed and
// denied command keys with their grants, and the check of one call against them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "url/url.h"
#include "url/url_pattern.h"

namespace shell {

// One named permission: the commands it allows or denies.
struct PermissionRule {
    std::string identifier;
    std::optional<std::uint64_t> version;
    std::optional<std::string> description;
    std::vector<std::string> commands_allowed;
    std::vector<std::string> commands_denied;
    std::optional<std::vector<nlohmann::json>> scope_allowed;
    std::optional<std::vector<nlohmann::json>> scope_denied;
    std::optional<std::vector<std::string>> platforms;
};

// A named list of other permissions; members keep their given order.
struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

// The permissions of one command group. Maps iterate in byte order of their keys.
struct PermissionGroup {
    std::optional<PermissionSet> default_set;
    std::map<std::string, PermissionRule> rules;
    std::map<std::string, PermissionSet> sets;
    std::optional<nlohmann::json> global_scope;
};

// A window or web-view label pattern: "*" matches any run, everything else itself.
class LabelPattern {
  public:
    static base::Result<LabelPattern> compile(std::string_view text);
    bool matches(std::string_view label) const;
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

// Pages of the application's own front end.
struct LocalOrigin {};

// Remote pages matching a URL pattern, kept with the constructor text it was compiled from.
struct RemoteOrigin {
    std::string text;
    std::shared_ptr<const url::UrlPattern> pattern;
};

// One grant of one command key.
struct AccessGrant {
    std::variant<LocalOrigin, RemoteOrigin> origin;
    std::vector<LabelPattern> windows;
    std::vector<LabelPattern> webviews;
    std::optional<nlohmann::json> scope;
};

// Group keys, command keys with their grants, and whether the program declares its own group.
struct AccessTable {
    std::map<std::string, PermissionGroup> groups;
    std::map<std::string, std::vector<AccessGrant>, std::less<>> allowed;
    std::map<std::string, std::vector<AccessGrant>, std::less<>> denied;
    bool own_permissions = false;
};

// Where one call comes from, as the table sees it.
struct CallOrigin {
    enum Kind { Local, Remote } kind;
    const url::Url* page = nullptr;  // the page address of a Remote call
};

// Compiles a remote origin from its constructor text; a missing or empty search or hash becomes
// "*", a missing, empty or "/" pathname becomes "*".
base::Result<RemoteOrigin> compile_remote_origin(std::string_view constructor_text);

// The grants of `key` that admit the call, in table order; empty when nothing admits it.
std::vector<const AccessGrant*> check_command_access(const AccessTable& table, std::string_view key,
                                                     std::string_view window_label,
                                                     std::string_view webview_label,
                                                     const CallOrigin& origin);

// Whether a page belongs to the application's own front end served at `frontend`.
bool is_local_origin(const url::Url& page, const url::Url& frontend);

}  // namespace shell

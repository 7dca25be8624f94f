// Takes arbitrary page calls apart as the bridge does: the "plugin:" routing split of the key,
// checked against the rule written out, and the admission of the key, window label and page
// address by the program's own access table, checked against what the table admits in words:
// its keys, from windows "main", "movri-battle-*" and "private-*", from the front end or from
// https pages on the default port of the application host, the other product's host or any
// host under the platform's domain.
// Input: key, NUL, window label, NUL, page address.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "build_settings.h"
#include "context/access_table.h"
#include "desktop/dispatch.h"
#include "shell/access.h"
#include "shell/detail/routing.h"
#include "url/url.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

void check_split(std::string_view key) {
    const auto split = shell::split_plugin_key(key);
    constexpr std::string_view PREFIX = "plugin:";
    if (!key.starts_with(PREFIX)) {
        if (split) fail("split a key without the prefix", key);
        return;
    }
    if (!split) fail("did not split a plugin key", key);
    const std::string_view rest = key.substr(PREFIX.size());
    const std::size_t bar = rest.find('|');
    const std::string_view group = rest.substr(0, bar);
    std::string_view command;
    if (bar != std::string_view::npos) {
        command = rest.substr(bar + 1);
        command = command.substr(0, command.find('|'));
    }
    if (split->group != group || split->command != command) fail("split differs", key);
    // Both parts are views into the key itself.
    if (split->group.data() != key.data() + PREFIX.size()) fail("group is not in the key", key);
}

std::size_t expected_grants(const shell::AccessTable& table, std::string_view key,
                            std::string_view label, const url::Url* page, bool local) {
    if (!table.allowed.contains(key)) return 0;
    if (label != "main" && !label.starts_with("movri-battle-") && !label.starts_with("private-"))
        return 0;
    if (local) return 1;
    if (!page || page->scheme() != "https" || !page->port().empty()) return 0;
    const std::string_view host = page->hostname();
    const std::string under = std::string(".") + settings::PLATFORM_DOMAIN;
    return (host == settings::APP_HOST) + (host == settings::OTHER_HOST) + host.ends_with(under);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const shell::AccessTable table = [] {
        auto built = context::build_access_table(desktop::own_command_names());
        if (!built) fail("the access table does not build", built.error());
        return std::move(*built);
    }();
    static const auto frontend = url::parse("mvapp://localhost/");

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t first = input.find('\0');
    const std::string_view key = input.substr(0, first);
    check_split(key);
    if (first == std::string_view::npos) return 0;
    const std::string_view after = input.substr(first + 1);
    const std::size_t second = after.find('\0');
    const std::string_view label = after.substr(0, second);
    const std::string_view address =
        second == std::string_view::npos ? std::string_view() : after.substr(second + 1);

    const auto page = url::parse(address);
    if (!page) return 0;  // the bridge always has the page's current address
    const bool local = shell::is_local_origin(*page, *frontend);
    if (local && page->scheme() != "mvapp") fail("a local page off the app scheme", address);
    const shell::CallOrigin origin{local ? shell::CallOrigin::Local : shell::CallOrigin::Remote,
                                   &*page};
    const auto grants = shell::check_command_access(table, key, label, label, origin);
    // The URL Pattern standard decides credentials in a page address; only crashes count there.
    if (!page->username().empty() || !page->password().empty()) return 0;
    if (grants.size() != expected_grants(table, key, label, &*page, local))
        fail("admission differs from the table's rules", input);
    return 0;
}

#include "panel/address.h"

#include <cstdio>
#include <cstdlib>

#include "build_settings.h"

namespace panel {

const url::Url& address() {
    // A build setting, not input: a panel address that does not parse is a broken build.
    static const url::Url parsed = [] {
        auto url = url::parse(settings::PANEL_ADDRESS);
        if (!url) {
            std::fprintf(stderr, "the built-in panel address does not parse\n");
            std::abort();
        }
        return std::move(*url);
    }();
    return parsed;
}

bool on_panel_host(const url::Url& page, const url::Url& host_of) {
    return page.scheme() == "https" && page.has_host() && host_of.has_host() &&
           page.hostname() == host_of.hostname();
}

bool on_panel_host(const url::Url& page) {
    return on_panel_host(page, address());
}

}  // namespace panel

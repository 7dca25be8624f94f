#include "panel/address.h"

#include <cstdio>
#include <cstdlib>

#include "build_settings.h"

namespace panel {

const web::Url& address() {
    // A build setting, not input: a panel address that does not parse is a broken build.
    static const web::Url parsed = [] {
        auto url = web::parse(settings::PANEL_ADDRESS);
        if (!url) {
            std::fprintf(stderr, "the built-in panel address does not parse\n");
            std::abort();
        }
        return std::move(*url);
    }();
    return parsed;
}

bool on_panel_host(const web::Url& page, const web::Url& host_of) {
    return page.scheme() == "https" && page.has_host() && host_of.has_host() &&
           page.hostname() == host_of.hostname();
}

bool on_panel_host(const web::Url& page) {
    return on_panel_host(page, address());
}

}  // namespace panel

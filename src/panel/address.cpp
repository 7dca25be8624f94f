#include "panel/address.h"

#include "base/die.h"
#include "build_settings.h"

namespace panel {

const url::Url& address() {
    // A build setting, not input: a panel address that does not parse is a broken build.
    static const url::Url panel = [] {
        auto parsed = url::parse(settings::PANEL_ADDRESS);
        if (!parsed) base::die("the built-in panel address does not parse", base::ABORT);
        return std::move(*parsed);
    }();
    return panel;
}

bool on_panel_host(const url::Url& page, const url::Url& host_of) {
    return page.scheme() == "https" && page.has_host() && host_of.has_host() &&
           page.hostname() == host_of.hostname();
}

bool on_panel_host(const url::Url& page) {
    return on_panel_host(page, address());
}

}  // namespace panel

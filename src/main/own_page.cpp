#include "main/own_page.h"

#include "build_settings.h"
#include "url/url.h"

namespace desktop {

namespace {

bool is_own_page(std::string_view label, const web::Url& current) {
    static const auto panel = web::parse(settings::PANEL_ADDRESS);
    if (!panel) return false;
    if (current.scheme() != "https") return false;
    if (current.has_host() != panel->has_host()) return false;
    if (current.has_host() && current.hostname() != panel->hostname()) return false;
    return label == "main";
}

}  // namespace

bool is_own_page(std::string_view label, std::optional<std::string_view> current_address) {
    if (!current_address) return false;
    const auto current = web::parse(*current_address);
    return current && is_own_page(label, *current);
}

bool is_own_page(const shell::Window& web_view) {
    // The calling document's own address, parsed when it was committed: never that of a page
    // still loading, nor of one that has replaced the caller.
    const auto address = web_view.page_url();
    return address && is_own_page(web_view.label(), *address);
}

}  // namespace desktop

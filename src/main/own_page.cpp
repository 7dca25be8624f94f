#include "main/own_page.h"

#include "build_settings.h"
#include "url/url.h"

namespace desktop {

bool is_own_page(std::string_view label, std::optional<std::string_view> current_address) {
    const auto panel = web::parse(settings::PANEL_ADDRESS);
    if (!current_address) return false;
    const auto current = web::parse(*current_address);
    if (!current || !panel) return false;
    if (current->scheme() != "https") return false;
    if (current->has_host() != panel->has_host()) return false;
    if (current->has_host() && current->hostname() != panel->hostname()) return false;
    return label == "main";
}

bool is_own_page(const shell::Window& web_view) {
    // The calling document's own address: never that of a page still loading, nor of one
    // that has replaced the caller.
    const auto address = web_view.page_address();
    if (!address) return false;
    return is_own_page(web_view.label(), std::string_view(*address));
}

}  // namespace desktop

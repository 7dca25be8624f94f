#include "panel/own_page.h"

#include "panel/address.h"
#include "url/url.h"

namespace panel {

namespace {

bool is_own_page(std::string_view label, const url::Url& current) {
    return on_panel_host(current) && label == "main";
}

}  // namespace

bool is_own_page(std::string_view label, std::optional<std::string_view> current_address) {
    if (!current_address) return false;
    const auto current = url::parse(*current_address);
    return current && is_own_page(label, *current);
}

bool is_own_page(const shell::Window& web_view) {
    // The calling document's own address, parsed when it was committed: never that of a page
    // still loading, nor of one that has replaced the caller.
    const auto address = web_view.page_url();
    return address && is_own_page(web_view.label(), *address);
}

}  // namespace panel

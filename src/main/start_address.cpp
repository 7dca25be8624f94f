#include "main/start_address.h"

#include "base/text.h"
#include "url/url.h"

namespace desktop {

std::string choose_start_address(std::optional<std::string_view> first_argument,
                                 std::string_view panel_address) {
    // An argument that is not valid text cannot name an address; it is ignored like a bad one.
    if (!first_argument || !base::is_utf8(*first_argument)) return std::string(panel_address);
    const auto argument = web::parse(*first_argument);
    if (!argument) return std::string(panel_address);
    const auto panel = web::parse(panel_address);
    if (!panel) return std::string(panel_address);
    if (argument->scheme() != "https" || !argument->has_host()) return std::string(panel_address);
    if (!panel->has_host() || panel->hostname() != argument->hostname()) {
        return std::string(panel_address);
    }
    return std::string(*first_argument);
}

}  // namespace desktop

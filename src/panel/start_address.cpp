#include "panel/start_address.h"

#include <utility>

#include "base/text.h"
#include "panel/address.h"

namespace panel {

std::string choose_start_address(std::optional<std::string_view> first_argument,
                                 std::string_view panel_address) {
    // An argument that is not valid text cannot name an address; it is ignored like a bad one.
    if (!first_argument || !base::is_utf8(*first_argument)) return std::string(panel_address);
    const auto argument = url::parse(*first_argument);
    if (!argument) return std::string(panel_address);
    const auto panel = url::parse(panel_address);
    if (!panel || !on_panel_host(*argument, *panel)) return std::string(panel_address);
    return std::string(*first_argument);
}

base::Result<StartAddress> parse_start_address(std::string text) {
    auto parsed = url::parse(text);
    if (!parsed) return base::fail("invalid start address: the address does not parse");
    return StartAddress{std::move(text), std::move(*parsed)};
}

}  // namespace panel

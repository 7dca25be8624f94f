#include "main/update.h"

namespace desktop {

base::Result<nlohmann::json> movri_update_begin(UpdateSlot&, const std::string&, std::uint64_t) {
    return base::fail("movri_update_begin: not available yet");
}

base::Result<nlohmann::json> movri_update_chunk(shell::App&, UpdateSlot&, const std::string&) {
    return base::fail("movri_update_chunk: not available yet");
}

base::Result<nlohmann::json> movri_update_install(shell::App&, UpdateSlot&) {
    return base::fail("movri_update_install: not available yet");
}

}  // namespace desktop

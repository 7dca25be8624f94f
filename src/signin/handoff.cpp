#include "signin/handoff.h"

namespace signin {

std::string startup_handoff(std::string_view start_address) {
    return std::string(start_address);
}

}  // namespace signin

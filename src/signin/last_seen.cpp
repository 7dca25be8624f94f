#include "signin/last_seen.h"

namespace signin {

std::atomic<std::int64_t> last_seen_signout{0};

}  // namespace signin

// The newest sign-out marker value this process has acted on or adopted.
#pragma once

#include <atomic>
#include <cstdint>

namespace signin {

// 0 at start. Written only by atomic exchange (the start-up hand-off, the watcher's tick and
// forget here), read by the tick with a plain load: two ticks may both act on one sign-out,
// and acting twice only clears and reloads twice.
extern std::atomic<std::int64_t> last_seen_signout;

}  // namespace signin

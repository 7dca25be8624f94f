#include "context/window_icon.h"

#include <cstdint>

namespace context {

namespace {

constexpr std::uint32_t SIZE = 32;

// Drawn by tools/draw_icons.py from the same design as desktop-icons/.
constexpr std::uint8_t PIXELS[SIZE * SIZE * 4] = {
#include "context/window_icon_pixels.inc"
};

}  // namespace

shell::Icon default_window_icon() {
    return shell::Icon{SIZE, SIZE, PIXELS};
}

}  // namespace context

// The icon of every window built without one of its own: 32x32, straight RGBA.
#pragma once

#include "shell/context.h"

namespace context {

shell::Icon default_window_icon();

}  // namespace context

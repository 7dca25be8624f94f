// The Unicode rules of the shell that need the character database (ICU), over UTF-8 text.
// UTF-8 validity and White_Space trimming need none and live in base/text.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace desktop {

// Full Unicode lowercasing (root locale), so one letter may grow into several.
std::string lowercase(std::string_view text);

// The first `count` Unicode scalar values of the text (all of it when shorter).
std::string_view first_scalars(std::string_view text, std::size_t count);

// Whether a code point is written as itself in a quoted literal: not a control, format,
// line or paragraph separator, surrogate, private-use or unassigned code point.
bool is_printable(char32_t code_point);

}  // namespace desktop

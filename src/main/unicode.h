// The few Unicode text rules the shell's start-up and speech need, over UTF-8 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace desktop {

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The text without Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view text);

// Full Unicode lowercasing (root locale), so one letter may grow into several.
std::string lowercase(std::string_view text);

// The first `count` Unicode scalar values of the text (all of it when shorter).
std::string_view first_scalars(std::string_view text, std::size_t count);

// Whether a code point is written as itself in a quoted literal: not a control, format,
// line or paragraph separator, surrogate, private-use or unassigned code point.
bool is_printable(char32_t code_point);

}  // namespace desktop

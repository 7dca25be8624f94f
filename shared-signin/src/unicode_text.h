// Small text helpers of the sign-in library: UTF-8 validity and Unicode white space.
#pragma once

#include <string_view>

namespace signin {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view text);

// `text` (valid UTF-8) without Unicode White_Space at either end.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace signin

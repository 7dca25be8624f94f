// Code point helpers of the URL pattern matcher: pattern strings are sequences of code points,
// the rest of the project speaks UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace url::pattern {

// Decodes UTF-8; every ill-formed sequence becomes one U+FFFD, as a USVString conversion would.
std::u32string decode_utf8(std::string_view input);

void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view input);

// The first code point of a UTF-8 text; U+0000 when the text is empty.
char32_t first_code_point(std::string_view utf8);

// IdentifierStart (first) or IdentifierPart of ECMAScript: the code points of a group name.
bool is_name_code_point(char32_t c, bool first);

}  // namespace url::pattern

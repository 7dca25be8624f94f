/*
 * Checks UTF-8 and trims Unicode white space without allocating. Both public functions step
 * through the text with decode, whose length tells them how far to move and whose 0 marks a
 * malformed place. is_utf8 stops there with false, while the trimming keeps such bytes as ordinary
 * text.
 */
#include "unicode_text.h"

#include <array>
#include <cstdint>

namespace signin {
namespace {

// Decodes the scalar value at `pos`; answers its byte length, 0 when malformed.
size_t decode(std::string_view text, size_t pos, char32_t& out) {
    // `pos` must lie inside the text. The cast matters because char may be signed, which would
    // upset the comparisons and shifts below.
    auto byte = [&](size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::uint8_t lead = byte(pos);
    size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        out = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        // A continuation byte (0x80 to 0xBF) or 0xF8 and above cannot start a character.
        return 0;
    }
    if (pos + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        std::uint8_t next = byte(pos + i);
        if ((next & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits: E2 80 83 goes from 0x2 to 0x80 to 0x2003, an em
        // space.
        value = (value << 6) | (next & 0x3F);
    }
    // Refuses overlong forms, such as C0 80 with value 0 below the minimum 0x80, as well as
    // surrogates and values past the Unicode range.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    out = value;
    return length;
}

// The White_Space property of the Unicode character database.
constexpr std::array<char32_t, 25> WHITE_SPACE = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

bool is_white_space(char32_t c) {
    for (char32_t w : WHITE_SPACE) {
        if (w == c) return true;
    }
    return false;
}

}  // namespace

bool is_utf8(std::string_view text) {
    char32_t c = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t length = decode(text, pos, c);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

// The result is a view into the caller's text and lives only as long as that does. " a b " gives
// begin 1 and end 4, hence "a b"; text of nothing but white space gives an empty view.
std::string_view trim_unicode_space(std::string_view text) {
    char32_t c = 0;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t length = decode(text, begin, c);
        if (length == 0 || !is_white_space(c)) break;
        begin += length;
    }
    // Walk forward through the rest, remembering where the last non-space character ends.
    size_t end = begin;
    for (size_t pos = begin; pos < text.size();) {
        size_t length = decode(text, pos, c);
        // A malformed byte counts as one non-space character, so it is kept and the loop still
        // moves on.
        if (length == 0) length = 1, c = 0xFFFD;
        pos += length;
        if (!is_white_space(c)) end = pos;
    }
    return text.substr(begin, end - begin);
}

}  // namespace signin

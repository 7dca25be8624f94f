// Text helpers shared by every component; UTF-8 in, views into the input out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

namespace detail {

// The code points with the Unicode White_Space property.
inline constexpr char32_t WHITE_SPACE[] = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

inline constexpr bool is_white_space(char32_t c) {
    for (char32_t w : WHITE_SPACE) {
        if (w == c) return true;
    }
    return false;
}

// One scalar value read from UTF-8. When the bytes are not well-formed, `valid` is false and
// `length` spans their maximal subpart (at least one byte): the unit one U+FFFD replaces.
struct Scalar {
    std::size_t length = 1;
    char32_t value = 0;
    bool valid = false;
};

// The scalar value starting at `pos` (< text.size()). The bounds of the second byte leave out
// overlong forms, surrogates and values above U+10FFFF.
inline constexpr Scalar scalar_at(std::string_view text, std::size_t pos) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80) return {1, lead, true};
    std::size_t length = 0;
    char32_t value = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {};
    }
    for (std::size_t k = 1; k < length; ++k) {
        const std::uint8_t lo = k == 1 ? low : 0x80;
        const std::uint8_t hi = k == 1 ? high : 0xBF;
        if (pos + k >= text.size() || byte(pos + k) < lo || byte(pos + k) > hi) return {k};
        value = (value << 6) | (byte(pos + k) & 0x3F);
    }
    return {length, value, true};
}

// Length in bytes of the white-space character starting at `pos`, 0 when there is none.
inline constexpr std::size_t white_space_at(std::string_view text, std::size_t pos) {
    const Scalar c = scalar_at(text, pos);
    return c.valid && is_white_space(c.value) ? c.length : 0;
}

}  // namespace detail

// The byte with an ASCII capital letter lowercased; every other byte as it is.
inline constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// `text` with its ASCII capital letters lowercased; every other byte as it is.
inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
inline constexpr bool is_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const detail::Scalar c = detail::scalar_at(text, pos);
        if (!c.valid) return false;
        pos += c.length;
    }
    return true;
}

// `text` with each maximal subpart of an ill-formed sequence replaced by one U+FFFD.
inline std::string replace_ill_formed_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const detail::Scalar c = detail::scalar_at(text, pos);
        if (c.valid) {
            out.append(text.substr(pos, c.length));
        } else {
            out.append("\xEF\xBF\xBD");
        }
        pos += c.length;
    }
    return out;
}

// `text` without Unicode White_Space at either end. Bytes that are not well-formed UTF-8 are
// never taken for white space, so trimming stops at them.
inline constexpr std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t n = detail::white_space_at(text, begin);
        if (n == 0) break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the lead byte of the last character (every White_Space code point is
        // below U+10000, so at most three bytes).
        std::size_t start = end - 1;
        while (start > begin && end - start < 3 &&
               (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        const std::size_t n = detail::white_space_at(text, start);
        if (n == 0 || start + n != end) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace base

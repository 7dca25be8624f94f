/*
 * Converts between UTF-8 and UTF-32 strings and decides which code points may appear in a group
 * name. Decoding does all the validation and reports no error: bad bytes turn into U+FFFD, so what
 * comes out is only scalar values, which the encoder can write back. The functions share no state,
 * and the name check leaves non-ASCII code points to ICU's property tables.
 */
#include "url/url_pattern_text.h"

#include <unicode/uchar.h>

namespace url::pattern {

std::u32string decode_utf8(std::string_view input) {
    std::u32string out;
    out.reserve(input.size());
    const auto* s = reinterpret_cast<const unsigned char*>(input.data());
    const std::size_t n = input.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // Lead byte: sequence length and the allowed range of the second byte (which excludes
        // overlong forms and surrogates); anything else is a maximal ill-formed subpart.
        std::size_t len = 0;
        // These bounds apply to the second byte only; later ones take the full 80 to BF. Capping
        // F4 at 8F keeps the result at or below U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        char32_t cp = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        std::size_t j = 1;
        for (; j < len; ++j) {
            if (i + j >= n) break;
            const unsigned char c = s[i + j];
            // The byte that breaks the sequence is not counted in j, so the outer loop reads it
            // again as a lead byte: E2 82 41 gives U+FFFD and then 'A'.
            if (j == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) break;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (j == len) {
            out.push_back(cp);
        } else {
            out.push_back(0xFFFD);
        }
        i += j;
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // U+00E9 becomes C3 A9: the top bits, 3, go into the lead byte and the low six, 29 hex,
        // into the continuation byte.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode_utf8(std::u32string_view input) {
    std::string out;
    out.reserve(input.size());
    for (char32_t c : input)
        append_utf8(out, c);
    return out;
}

char32_t first_code_point(std::string_view utf8) {
    if (utf8.empty()) return 0;
    // Decoding a short prefix is enough: a code point is at most four bytes.
    const std::u32string head = decode_utf8(utf8.substr(0, 4));
    // Non-empty input decodes to at least one code point, so front() is valid. The cut may split a
    // later character, but not the first.
    return head.front();
}

bool is_name_code_point(char32_t c, bool first) {
    if (c == U'$' || c == U'_') return true;
    if (c < 0x80) {
        const bool alpha = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
        return first ? alpha : alpha || (c >= U'0' && c <= U'9');
    }
    if (first) return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
    // The zero-width non-joiner and joiner are accepted after the first position only.
    return c == 0x200C || c == 0x200D ||
           u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

}  // namespace url::pattern

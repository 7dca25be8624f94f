/*
 * Converts bytes to percent-escapes and back. The append functions do the work at the end of a
 * caller's string, and the versions that return a string reserve the input's size and call them.
 * Encoding alternates between copying a run of plain bytes and writing one escape or "+", guided
 * by the set's bit in the shared table.
 */
#include "url/percent.h"

#include <array>
#include <string_view>

#include "url/percent_table.h"

namespace url {

bool in_encode_set(unsigned char byte, EncodeSet set) {
    return (detail::ENCODE_TABLE[byte] & detail::set_bit(set)) != 0;
}

void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set,
                            bool space_as_plus) {
    const std::uint8_t bit = detail::set_bit(set);
    const char* p = input.data();
    const char* const end = p + input.size();
    while (p < end) {
        // Copy the longest run that needs no encoding in one go.
        const char* run = p;
        if (!space_as_plus) {
            p = detail::scan_for(detail::ENCODE_TABLE, p, end, bit);
        } else {
            // A space becomes "+" even where the set would leave it alone.
            while (p < end && *p != ' ' &&
                   (detail::ENCODE_TABLE[static_cast<unsigned char>(*p)] & bit) == 0)
                ++p;
        }
        out.append(run, p);
        if (p == end) break;
        if (space_as_plus && *p == ' ')
            out += '+';
        else
            detail::append_escape(out, static_cast<unsigned char>(*p));
        ++p;
    }
}

std::string percent_encode(std::string_view input, EncodeSet set, bool space_as_plus) {
    std::string out;
    out.reserve(input.size());
    append_percent_encoded(out, input, set, space_as_plus);
    return out;
}

void append_percent_decoded(std::string& out, std::string_view input) {
    for (std::size_t i = 0; i < input.size(); ++i) {
        int hi, lo;
        // Both digits must lie inside the input. For "%4", i + 2 equals the size, so the "%" is
        // copied as it is.
        if (input[i] == '%' && i + 2 < input.size() &&
            (hi = detail::hex_value(input[i + 1])) >= 0 &&
            (lo = detail::hex_value(input[i + 2])) >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            // Steps over the digits so that output is not decoded twice: "%2541" gives "%41", not
            // "A".
            i += 2;
        } else {
            out += input[i];
        }
    }
}

std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    append_percent_decoded(out, input);
    return out;
}

}  // namespace url

// The encode sets as one 256-entry table, one bit per set, shared by the encoder and the parser's
// scanning loops.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "url/percent.h"

namespace url::detail {

constexpr std::uint8_t set_bit(EncodeSet set) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(set));
}

constexpr std::array<std::uint8_t, 256> make_encode_table() {
    std::array<std::uint8_t, 256> table{};
    auto add = [&](EncodeSet set, std::string_view chars) {
        for (char c : chars)
            table[static_cast<unsigned char>(c)] |= set_bit(set);
    };
    auto inherit = [&](EncodeSet set, EncodeSet from) {
        for (auto& entry : table)
            if (entry & set_bit(from)) entry |= set_bit(set);
    };
    for (unsigned c = 0; c < 256; ++c)
        if (c < 0x20 || c > 0x7E) table[c] |= set_bit(EncodeSet::C0Control);
    inherit(EncodeSet::Fragment, EncodeSet::C0Control);
    add(EncodeSet::Fragment, " \"<>`");
    inherit(EncodeSet::Query, EncodeSet::C0Control);
    add(EncodeSet::Query, " \"#<>");
    inherit(EncodeSet::SpecialQuery, EncodeSet::Query);
    add(EncodeSet::SpecialQuery, "'");
    inherit(EncodeSet::Path, EncodeSet::Query);
    add(EncodeSet::Path, "?^`{}");
    inherit(EncodeSet::Userinfo, EncodeSet::Path);
    add(EncodeSet::Userinfo, "/:;=@[\\]|");
    inherit(EncodeSet::Component, EncodeSet::Userinfo);
    add(EncodeSet::Component, "$%&+,");
    inherit(EncodeSet::FormUrlencoded, EncodeSet::Component);
    add(EncodeSet::FormUrlencoded, "!'()~");
    return table;
}

inline constexpr std::array<std::uint8_t, 256> ENCODE_TABLE = make_encode_table();

inline void append_escape(std::string& out, unsigned char byte) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    const char escape[3] = {'%', HEX[byte >> 4], HEX[byte & 0xF]};
    out.append(escape, 3);
}

// The first byte from p whose table entry has the bit, or end. Eight bytes per step where it can:
// the eight loads are independent, which keeps long runs of ordinary bytes cheap.
inline const char* scan_for(const std::array<std::uint8_t, 256>& table, const char* p,
                            const char* end, std::uint8_t bit) {
    auto entry = [&](const char* q) { return table[static_cast<unsigned char>(*q)]; };
    while (end - p >= 8) {
        const unsigned any = entry(p) | entry(p + 1) | entry(p + 2) | entry(p + 3) | entry(p + 4) |
                             entry(p + 5) | entry(p + 6) | entry(p + 7);
        if (any & bit) break;
        p += 8;
    }
    while (p < end && (entry(p) & bit) == 0)
        ++p;
    return p;
}

constexpr int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace url::detail

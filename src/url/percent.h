// Percent-encoding as the URL Standard defines it: the named code point sets and the encoder
// that the parser and the URL pattern matcher share. Input is UTF-8; bytes are encoded one by one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace url {

// The URL Standard's percent-encode sets. C0Control is part of every set; Fragment and Query each
// add a few code points to it; SpecialQuery and Path build on Query, Userinfo on Path, Component
// on Userinfo and FormUrlencoded on Component.
enum class EncodeSet : std::uint8_t {
    C0Control,
    Fragment,
    Query,
    SpecialQuery,
    Path,
    Userinfo,
    Component,
    FormUrlencoded,
};

// Whether the byte is percent-encoded under the set (every byte above 0x7E is).
bool in_encode_set(unsigned char byte, EncodeSet set);

// The percent-encoded form of input; with space_as_plus a space becomes "+" instead.
std::string percent_encode(std::string_view input, EncodeSet set, bool space_as_plus = false);

// Appends the percent-encoded form of input to out.
void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set,
                            bool space_as_plus = false);

// Percent-decoding: "%" and two hex digits become that byte; any other "%" stays as it is.
std::string percent_decode(std::string_view input);
void append_percent_decoded(std::string& out, std::string_view input);

}  // namespace url

// Translation of the ECMAScript regular expressions of URL patterns (the "v" flag's syntax) into
// std::regex's ECMAScript dialect. The translator validates the source as a "v"-flag engine
// would, rewrites what std::regex spells differently (classes with set operations, named groups,
// escapes) and refuses, as unsupported, what std::regex cannot do (lookbehind, property escapes).
//
// Matching runs on UTF-8 bytes. Every subject a URL pattern matches is a canonical URL component
// and therefore ASCII, where bytes and code points coincide; a class that holds non-ASCII code
// points matches any non-ASCII byte.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace url::pattern {

struct TranslatedRegexp {
    std::string source;                     // std::regex ECMAScript syntax
    std::vector<std::size_t> plain_groups;  // capture number of each unnamed group, in order
    bool has_backreference = false;         // std::regex's polynomial mode cannot run these
};

enum class RegexpErrorKind : std::uint8_t {
    Invalid,      // a "v"-flag engine would refuse it too
    Unsupported,  // valid, but beyond std::regex or beyond the matcher's size limits
};

struct RegexpError {
    RegexpErrorKind kind;
    std::string message;
};

std::expected<TranslatedRegexp, RegexpError> translate_regexp(std::string_view source,
                                                              bool ignore_case);

}  // namespace url::pattern

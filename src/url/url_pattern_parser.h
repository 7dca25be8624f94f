// The pattern-string machinery of the URL Pattern Standard: the tokenizer, the parser that turns
// a component's pattern string into parts, and the two generators (regular expression and
// normalized pattern string) that read the parts back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace url::pattern {

enum class TokenType : std::uint8_t {
    Open,    // "{"
    Close,   // "}"
    Regexp,  // "(...)", value without the parentheses
    Name,    // ":name", value without the colon
    Char,
    EscapedChar,    // "\x", value without the backslash
    OtherModifier,  // "?" or "+"
    Asterisk,
    End,
    InvalidChar,  // only under the lenient policy
};

struct Token {
    TokenType type;
    std::size_t index;  // code point offset of the token in the input
    std::string value;  // UTF-8
};

enum class TokenizePolicy : std::uint8_t { Strict, Lenient };

base::Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy);

enum class PartType : std::uint8_t { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier : std::uint8_t { None, Optional, ZeroOrMore, OneOrMore };

// One part of a component pattern; texts are UTF-8, fixed texts already canonicalized.
struct Part {
    PartType type = PartType::FixedText;
    Modifier modifier = Modifier::None;
    std::string value;  // fixed text, or the regexp of a Regexp part
    std::string name, prefix, suffix;
};

// A component's options: its delimiter and prefix code points (empty or one ASCII character).
struct Options {
    std::string_view delimiter;
    std::string_view prefix;
    bool ignore_case = false;
};

inline constexpr Options DEFAULT_OPTIONS{"", "", false};
inline constexpr Options HOSTNAME_OPTIONS{".", "", false};
inline constexpr Options PATHNAME_OPTIONS{"/", "/", false};

// Canonicalizes one fixed piece of a component.
using Encoder = base::Result<std::string> (*)(std::string_view);

base::Result<std::vector<Part>> parse_pattern_string(std::u32string_view input,
                                                     const Options& options, Encoder encode);

// The ECMAScript source (for the "v" flag) matching a whole component, and its group names.
struct GeneratedRegexp {
    std::string source;
    std::vector<std::string> names;
};
GeneratedRegexp generate_regexp(const std::vector<Part>& parts, const Options& options);

std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);

// "(" value ")" of a segment wildcard: any run of at least one code point but the delimiter.
std::string segment_wildcard_regexp(const Options& options);
inline constexpr std::string_view FULL_WILDCARD_REGEXP = ".*";

std::string escape_regexp_string(std::string_view input);
std::string escape_pattern_string(std::string_view input);

}  // namespace url::pattern

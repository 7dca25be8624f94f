#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.h"

namespace {

struct Case {
    std::string_view input;
    std::string_view expected;
};

TEST(TrimUnicodeSpace, TrimsWhiteSpaceCodePointsAtBothEnds) {
    const Case cases[] = {
        {"", ""},
        {"abc", "abc"},
        {" \t\n\v\f\r abc \t\n\v\f\r ", "abc"},
        {"\xC2\x85\xC2\xA0x\xC2\xA0\xC2\x85", "x"},  // U+0085, U+00A0
        {"\xE1\x9A\x80\xE2\x80\x80x\xE2\x80\x8A\xE3\x80\x80",
         "x"},  // U+1680, U+2000, U+200A, U+3000
        {"\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAFx\xE2\x81\x9F",
         "x"},  // U+2028, U+2029, U+202F, U+205F
        {"  a b  ", "a b"},
        {"   ", ""},
        {"\xE3\x80\x80", ""},
        // Not White_Space: U+200B zero width space, U+FEFF, U+180E.
        {"\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF"},
        {"\xE1\xA0\x8E"
         "x",
         "\xE1\xA0\x8E"
         "x"},
        // Malformed bytes are never white space: an overlong space, a lone continuation byte,
        // a cut-off sequence.
        {"\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},
        {" \x80 ", "\x80"},
        {"x \xE3\x80", "x \xE3\x80"},
        {"\xA0 x", "\xA0 x"},
        // A space behind a multi-byte letter.
        {"\xD8\xB3 ", "\xD8\xB3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::trim_unicode_space(c.input), c.expected) << c.input;
    }
}

TEST(AsciiLower, LowersOnlyTheAsciiCapitals) {
    const Case cases[] = {
        {"", ""},
        {"AZaz09", "azaz09"},
        {"@[`{", "@[`{"},                            // the neighbours of both letter ranges
        {"\xC3\x89T\xC3\xA9", "\xC3\x89t\xC3\xA9"},  // É stays, T is lowered
        {"FA_IR.UTF-8", "fa_ir.utf-8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::ascii_lower(c.input), c.expected) << c.input;
    }
}

std::string utf8(char32_t c) {
    char bytes[U8_MAX_LENGTH];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, static_cast<UChar32>(c));
    return std::string(bytes, static_cast<std::size_t>(n));
}

// The White_Space set written out in text.h agrees with the character database.
TEST(TrimUnicodeSpace, TakesExactlyTheWhiteSpaceOfTheCharacterDatabase) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::string one = utf8(c);
        const bool white = u_isUWhiteSpace(static_cast<UChar32>(c));
        ASSERT_EQ(base::trim_unicode_space(one).empty(), white)
            << std::hex << static_cast<std::uint32_t>(c);
        ASSERT_EQ(base::trim_unicode_space("a" + one + "a"), "a" + one + "a")
            << std::hex << static_cast<std::uint32_t>(c);
    }
}

TEST(IsUtf8, AcceptsScalarValuesAndRefusesEveryOtherForm) {
    struct Utf8Case {
        std::string_view input;
        bool valid;
    };
    const Utf8Case cases[] = {
        {"", true},
        {"plain", true},
        {std::string_view("a\0b", 3), true},
        {"\x7F", true},
        {"\xC2\x80", true},          // U+0080
        {"\xDF\xBF", true},          // U+07FF
        {"\xE0\xA0\x80", true},      // U+0800
        {"\xED\x9F\xBF", true},      // U+D7FF
        {"\xEE\x80\x80", true},      // U+E000
        {"\xEF\xBF\xBE", true},      // U+FFFE, a noncharacter but a scalar value
        {"\xF0\x90\x80\x80", true},  // U+10000
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", true},
        {"\xC0\x80", false},          // overlong U+0000
        {"\xC1\xBF", false},          // overlong U+007F
        {"\xE0\x9F\xBF", false},      // overlong U+07FF
        {"\xF0\x8F\xBF\xBF", false},  // overlong U+FFFF
        {"\xED\xA0\x80", false},      // U+D800
        {"\xED\xBF\xBF", false},      // U+DFFF
        {"\xF4\x90\x80\x80", false},  // U+110000
        {"\xF5\x80\x80\x80", false},
        {"\xF8\x88\x80\x80\x80", false},
        {"\xFE", false},
        {"\xFF", false},
        {"\x80", false},
        {"a\xBF", false},
        {"\xC2", false},
        {"\xE2\x80", false},
        {"\xF0\x9F\x98", false},
        {"\xC2\x41", false},
        {"\xE2\x28\xA1", false},
        {"ok\xF0\x9F\x98\x80ok\xC3", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::is_utf8(c.input), c.valid) << testing::PrintToString(std::string(c.input));
    }
}

// The text as ICU's decoder reads it: valid or not, and with one U+FFFD for each ill-formed
// part it steps over.
std::pair<bool, std::string> icu_reading(std::string_view text) {
    bool valid = true;
    std::string replaced;
    const auto size = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < size;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(text.data(), i, size, c);
        if (c < 0) {
            valid = false;
            replaced += "\xEF\xBF\xBD";
        } else {
            replaced.append(
                text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    return {valid, replaced};
}

TEST(ReplaceIllFormedUtf8, OneReplacementCharacterForEachMaximalSubpart) {
    const std::string R = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"a\xE2\x82z", "a" + R + "z"},  // a cut-off sequence is one part
        {"a\xF0\x9F\x98", "a" + R},
        {"\xED\xA0\x80", R + R + R},          // a surrogate: three
        {"\xC0\xAF", R + R},                  // overlong
        {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
        {"\x80\xBF", R + R},
        {"\xE2\x82\xE2\x82\xAC", R + "\xE2\x82\xAC"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(base::replace_ill_formed_utf8(input), expected) << testing::PrintToString(input);
    }
}

// Every text of one to three bytes is judged and repaired as ICU's decoder reads it.
TEST(Utf8, EveryShortTextReadsAsTheReferenceDecoderReadsIt) {
    std::string text;
    for (std::uint32_t n = 0; n < (1u << 24); ++n) {
        for (std::size_t length = 1; length <= 3; ++length) {
            if (length < 3 && (n >> (8 * length)) != 0) continue;
            text.clear();
            for (std::size_t i = 0; i < length; ++i) {
                text.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
            }
            const auto [valid, replaced] = icu_reading(text);
            ASSERT_EQ(base::is_utf8(text), valid) << testing::PrintToString(text);
            ASSERT_EQ(base::replace_ill_formed_utf8(text), replaced)
                << testing::PrintToString(text);
        }
    }
}

}  // namespace

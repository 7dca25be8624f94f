#include "url/host.h"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/text.h"
#include "url/percent.h"
#include "url/percent_table.h"

namespace url::detail {
namespace {

constexpr bool is_forbidden_host(unsigned char c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

constexpr bool is_forbidden_domain(unsigned char c) {
    return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// One IPv4 part in decimal, octal ("0" prefix) or hex ("0x" prefix). Saturates far above 2^32 so
// that long inputs cannot wrap around into a valid address.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    unsigned radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : part) {
        int digit = hex_value(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
        value = value * radix + static_cast<unsigned>(digit);
        if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
    }
    return value;
}

// The last label (ignoring one trailing dot) is a number, so the host must be an IPv4 address.
bool ends_in_number(std::string_view host) {
    if (!host.empty() && host.back() == '.') {
        if (host.size() == 1) return false;  // only one part, and it is empty
        host.remove_suffix(1);
    }
    const std::size_t dot = host.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    // Every number form (decimal, "0x" hex, "0" octal) starts with a digit.
    if (last.empty() || last[0] < '0' || last[0] > '9') return false;
    bool digits = !last.empty();
    for (char c : last)
        digits = digits && c >= '0' && c <= '9';
    if (digits) return true;
    return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view host) {
    if (!host.empty() && host.back() == '.' && host.size() > 1) host.remove_suffix(1);
    std::array<std::uint64_t, 4> numbers{};
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        const std::string_view part = host.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (count == 4) return std::nullopt;
        auto number = parse_ipv4_number(part);
        if (!number) return std::nullopt;
        numbers[count++] = *number;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    for (std::size_t i = 0; i + 1 < count; ++i)
        if (numbers[i] > 255) return std::nullopt;
    const std::uint64_t last = numbers[count - 1];
    if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
    std::uint64_t address = last;
    for (std::size_t i = 0; i + 1 < count; ++i)
        address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

void append_ipv4(std::string& out, std::uint32_t address) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        append_decimal(out, (address >> shift) & 0xFF);
        if (shift != 0) out += '.';
    }
}

using Ipv6 = std::array<std::uint16_t, 8>;

std::optional<Ipv6> parse_ipv6(std::string_view input) {
    Ipv6 address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    const std::size_t n = input.size();
    auto at = [&](std::size_t i) -> int {
        return i < n ? static_cast<unsigned char>(input[i]) : -1;
    };
    auto is_digit = [](int c) { return c >= '0' && c <= '9'; };

    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (at(p) != -1) {
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            if (compress) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && at(p) != -1 && hex_value(static_cast<char>(at(p))) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0) return std::nullopt;
            p -= length;
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (!is_digit(at(p))) return std::nullopt;
                while (is_digit(at(p))) {
                    const int number = at(p) - '0';
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (at(p) == -1) return std::nullopt;
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

void append_ipv6(std::string& out, const Ipv6& address) {
    // Compress the first longest run of two or more zero pieces.
    std::size_t best_start = 8, best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    static constexpr char HEX[] = "0123456789abcdef";
    out += '[';
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (i == best_start) {
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        const unsigned v = address[i];
        bool leading = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (v >> shift) & 0xF;
            if (leading && digit == 0 && shift != 0) continue;
            leading = false;
            out += HEX[digit];
        }
        if (i != 7) out += ':';
    }
    out += ']';
}

const UIDNA* idna() {
    static const UIDNA* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UIDNA* made =
            uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    return instance;
}

constexpr std::uint32_t IGNORED_IDNA_ERRORS =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// RFC 3492 decoding of the part after "xn--"; none when it is not well-formed Punycode.
std::optional<std::u32string> punycode_decode(std::string_view input) {
    constexpr std::uint32_t BASE = 36, TMIN = 1, TMAX = 26, SKEW = 38, DAMP = 700;
    constexpr std::uint32_t MAX = 0x7FFFFFFF;
    auto adapt = [](std::uint32_t delta, std::uint32_t points, bool first) {
        delta = first ? delta / DAMP : delta / 2;
        delta += delta / points;
        std::uint32_t k = 0;
        while (delta > ((BASE - TMIN) * TMAX) / 2) {
            delta /= BASE - TMIN;
            k += BASE;
        }
        return k + (BASE - TMIN + 1) * delta / (delta + SKEW);
    };
    std::u32string out;
    std::size_t pos = 0;
    if (const std::size_t dash = input.rfind('-'); dash != std::string_view::npos) {
        for (std::size_t i = 0; i < dash; ++i)
            out += static_cast<char32_t>(input[i]);
        pos = dash + 1;
    }
    std::uint32_t n = 128, i = 0, bias = 72;
    while (pos < input.size()) {
        const std::uint32_t old_i = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = BASE;; k += BASE) {
            if (pos >= input.size()) return std::nullopt;
            const char c = input[pos++];
            std::uint32_t digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<std::uint32_t>(c - '0') + 26;
            else if (base::ascii_lower(c) >= 'a' && base::ascii_lower(c) <= 'z')
                digit = static_cast<std::uint32_t>(base::ascii_lower(c) - 'a');
            else
                return std::nullopt;
            if (digit > (MAX - i) / w) return std::nullopt;
            i += digit * w;
            const std::uint32_t t = k <= bias ? TMIN : (k >= bias + TMAX ? TMAX : k - bias);
            if (digit < t) break;
            if (w > MAX / (BASE - t)) return std::nullopt;
            w *= BASE - t;
        }
        const auto points = static_cast<std::uint32_t>(out.size() + 1);
        bias = adapt(i - old_i, points, old_i == 0);
        if (i / points > MAX - n) return std::nullopt;
        n += i / points;
        i %= points;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
        out.insert(out.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// An ACE label whose Punycode is well-formed and whose content is an acceptable label, even if
// not in its canonical (mapped) form. Such labels are kept as written, as the conformance data
// of the web platform expects ("xn--" and compatibility characters behind "xn--").
bool is_tolerated_ace_label(const UIDNA* converter, std::string_view label) {
    if (label.size() < 4 || base::ascii_lower(label[0]) != 'x' ||
        base::ascii_lower(label[1]) != 'n' || label[2] != '-' || label[3] != '-')
        return false;
    for (char c : label)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    const auto decoded = punycode_decode(label.substr(4));
    if (!decoded) return false;
    if (decoded->empty()) return true;
    std::string text;
    for (char32_t c : *decoded)
        append_utf8(text, c);
    char buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    uidna_labelToASCII_UTF8(converter, text.data(), static_cast<int32_t>(text.size()), buffer,
                            sizeof buffer, &info, &status);
    return (U_SUCCESS(status) || status == U_BUFFER_OVERFLOW_ERROR) &&
           (info.errors & ~IGNORED_IDNA_ERRORS) == 0;
}

// ICU marks a label it rejects by appending U+FFFD to it; removes that mark from labels that are
// tolerated ACE labels. False when another label is marked.
bool unmark_tolerated_ace_labels(const UIDNA* converter, std::string& out, std::size_t start) {
    static constexpr std::string_view MARK = "\xEF\xBF\xBD";
    std::string result;
    std::size_t label_start = start;
    while (label_start <= out.size()) {
        std::size_t dot = out.find('.', label_start);
        if (dot == std::string::npos) dot = out.size();
        std::string_view label(out.data() + label_start, dot - label_start);
        if (label.find(MARK) != std::string_view::npos) {
            if (label.size() < MARK.size() || label.substr(label.size() - MARK.size()) != MARK)
                return false;
            label.remove_suffix(MARK.size());
            if (!is_tolerated_ace_label(converter, label)) return false;
        }
        if (label_start != start) result += '.';
        for (char c : label)
            result += base::ascii_lower(c);
        label_start = dot + 1;
    }
    out.replace(start, std::string::npos, result);
    return true;
}

// UTS #46 ToASCII without hyphen checks, STD3 rules or DNS length limits.
bool idna_to_ascii(std::string_view domain, std::string& out) {
    const UIDNA* converter = idna();
    if (converter == nullptr) return false;
    const std::size_t start = out.size();
    std::size_t capacity = domain.size() * 4 + 64;
    for (int attempt = 0; attempt < 2; ++attempt) {
        out.resize(start + capacity);
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length = uidna_nameToASCII_UTF8(
            converter, domain.data(), static_cast<int32_t>(domain.size()), out.data() + start,
            static_cast<int32_t>(capacity), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            capacity = static_cast<std::size_t>(length) + 1;
            continue;
        }
        if (U_FAILURE(status)) break;
        out.resize(start + static_cast<std::size_t>(length));
        const std::uint32_t severe = info.errors & ~IGNORED_IDNA_ERRORS;
        if (severe == 0) return true;
        if (severe == UIDNA_ERROR_INVALID_ACE_LABEL &&
            unmark_tolerated_ace_labels(converter, out, start))
            return true;
        break;
    }
    out.resize(start);
    return false;
}

// Whether a label starts with "xn--"; the domain is already lowercase.
bool has_ace_label(std::string_view domain) {
    for (std::size_t i = domain.find("xn--"); i != std::string_view::npos;
         i = domain.find("xn--", i + 1))
        if (i == 0 || domain[i - 1] == '.') return true;
    return false;
}

constexpr std::uint8_t FORBIDDEN = 1, NON_ASCII = 2, PERCENT = 4, HYPHEN = 8;

constexpr std::array<std::uint8_t, 256> make_domain_table() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned c = 0; c < 256; ++c) {
        if (c >= 0x80)
            table[c] = NON_ASCII;
        else if (is_forbidden_domain(static_cast<unsigned char>(c)))
            table[c] = FORBIDDEN;
        if (c == '%') table[c] |= PERCENT;
        if (c == '-') table[c] |= HYPHEN;
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> DOMAIN_TABLE = make_domain_table();

bool append_domain(std::string_view input, std::string& out) {
    // The ASCII fast path: lowercase in place while classifying every byte; only a "%" makes the
    // domain need decoding first.
    const std::size_t start = out.size();
    std::string decoded_storage;
    std::string_view domain = input;
    std::uint8_t flags = 0;
    for (int pass = 0; pass < 2; ++pass) {
        out.resize(start + domain.size());
        char* const written = out.data() + start;
        flags = 0;
        for (std::size_t i = 0; i < domain.size(); ++i) {
            const auto c = static_cast<unsigned char>(domain[i]);
            flags |= DOMAIN_TABLE[c];
            written[i] = base::ascii_lower(static_cast<char>(c));
        }
        if (!(flags & PERCENT) || pass == 1) break;
        append_percent_decoded(decoded_storage, input);
        domain = decoded_storage;
    }
    char* const written = out.data() + start;
    if ((flags & NON_ASCII) ||
        ((flags & HYPHEN) && has_ace_label(std::string_view(written, domain.size())))) {
        out.resize(start);
        if (!idna_to_ascii(domain, out)) return false;
        flags = 0;
        for (std::size_t i = start; i < out.size(); ++i)
            flags |= DOMAIN_TABLE[static_cast<unsigned char>(out[i])];
    }
    const std::string_view result(out.data() + start, out.size() - start);
    if (result.empty() || (flags & (FORBIDDEN | NON_ASCII))) {
        out.resize(start);
        return false;
    }
    if (ends_in_number(result)) {
        const auto address = parse_ipv4(result);
        out.resize(start);
        if (!address) return false;
        append_ipv4(out, *address);
    }
    return true;
}

}  // namespace

bool parse_host(std::string_view input, bool is_opaque, std::string& out) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return false;
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return false;
        append_ipv6(out, *address);
        return true;
    }
    if (is_opaque) {
        for (char c : input)
            if (is_forbidden_host(static_cast<unsigned char>(c))) return false;
        append_percent_encoded(out, input, EncodeSet::C0Control);
        return true;
    }
    return append_domain(input, out);
}

}  // namespace url::detail

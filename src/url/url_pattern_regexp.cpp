/*
 * Translates the source of an ECMAScript regular expression, read as code points under "v" flag
 * rules, into source for std::regex, which matches UTF-8 bytes. A first pass collects the group
 * names; then a recursive descent from disjunction() down to literals and classes appends output
 * as it reads, with pos_ as the shared position. Classes are computed as code point sets and
 * written as byte brackets once complete. A method that fails records an error and returns false
 * or nullopt, its callers pass that straight up, and the first error is the one reported.
 */
#include "url/url_pattern_regexp.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "url/url_pattern_text.h"

namespace url::pattern {
namespace {

// std::regex compiles and matches by recursion: these bounds keep both far from the stack's end.
constexpr std::size_t MAX_TERMS = 4096;
// Counts open groups and character classes together.
constexpr std::size_t MAX_DEPTH = 128;
// Inclusive: "{10000}" passes and "{10001}" is refused.
constexpr std::uint64_t MAX_REPEAT = 10000;
constexpr char32_t MAX_CODE_POINT = 0x10FFFF;

// A set of code points as sorted, disjoint, non-adjacent ranges.
class CodePointSet {
  public:
    // Needs lo <= hi. The other methods rely on the sorted form that normalize() restores.
    void add(char32_t lo, char32_t hi) {
        ranges_.emplace_back(lo, hi);
        normalize();
    }
    void add(const CodePointSet& other) {
        ranges_.insert(ranges_.end(), other.ranges_.begin(), other.ranges_.end());
        normalize();
    }
    CodePointSet complement() const {
        CodePointSet out;
        // Walks the gaps between ranges. For the digits it yields 0 to 0x2F and 0x3A to 0x10FFFF;
        // the empty set yields the full range. The test lo > next also keeps lo - 1 from wrapping
        // at 0.
        char32_t next = 0;
        for (auto [lo, hi] : ranges_) {
            if (lo > next) out.ranges_.emplace_back(next, lo - 1);
            next = hi + 1;
        }
        if (next <= MAX_CODE_POINT) out.ranges_.emplace_back(next, MAX_CODE_POINT);
        return out;
    }
    CodePointSet intersect(const CodePointSet& other) const {
        CodePointSet out;
        // Compares ranges pairwise; two ranges share the span from the larger start to the smaller
        // end, if there is one.
        for (auto [a, b] : ranges_) {
            for (auto [c, d] : other.ranges_) {
                const char32_t lo = std::max(a, c), hi = std::min(b, d);
                if (lo <= hi) out.ranges_.emplace_back(lo, hi);
            }
        }
        out.normalize();
        return out;
    }
    CodePointSet subtract(const CodePointSet& other) const { return intersect(other.complement()); }
    // Both cases of every ASCII letter, so that set operations agree with case-insensitive
    // matching.
    void close_over_ascii_case() {
        // Collected apart, because add() changes ranges_ while this loop would still be reading
        // it.
        CodePointSet extra;
        for (auto [lo, hi] : ranges_) {
            // The bound at 0x80 ends the loop early for a range that runs up to 0x10FFFF.
            for (char32_t c = lo; c <= hi && c < 0x80; ++c) {
                if (c >= U'a' && c <= U'z') extra.ranges_.emplace_back(c - 32, c - 32);
                if (c >= U'A' && c <= U'Z') extra.ranges_.emplace_back(c + 32, c + 32);
            }
        }
        add(extra);
    }

    // The members of a std::regex bracket expression over bytes.
    std::string bracket_items() const {
        // The letters a to z plus one non-ASCII member give "\x61-\x7a\x80-\xff". An empty set
        // gives an empty string, which callers must not place in brackets.
        std::string out;
        bool non_ascii = false;
        for (auto [lo, hi] : ranges_) {
            if (hi >= 0x80) non_ascii = true;
            if (lo >= 0x80) continue;
            // A range across the boundary is cut at 0x7F; its upper part is covered by the
            // non-ASCII flag.
            const char32_t top = std::min<char32_t>(hi, 0x7F);
            append_byte(out, lo);
            if (top > lo) {
                out += '-';
                append_byte(out, top);
            }
        }
        // A byte cannot tell one non-ASCII code point from another, so one such member admits the
        // high bytes as a whole.
        if (non_ascii) out += "\\x80-\\xff";
        return out;
    }

  private:
    static void append_byte(std::string& out, char32_t c) {
        static constexpr char HEX[] = "0123456789abcdef";
        // Written in hex, so "]", "^" or "-" among the members has no special meaning.
        out += "\\x";
        out += HEX[(c >> 4) & 0xF];
        out += HEX[c & 0xF];
    }
    void normalize() {
        std::sort(ranges_.begin(), ranges_.end());
        std::vector<std::pair<char32_t, char32_t>> merged;
        for (auto r : ranges_) {
            // Adjacent ranges merge as well as overlapping ones: a-c and d-f become a-f. The
            // maximum matters when the later range lies inside the earlier one.
            if (!merged.empty() && r.first <= merged.back().second + 1) {
                merged.back().second = std::max(merged.back().second, r.second);
            } else {
                merged.push_back(r);
            }
        }
        ranges_ = std::move(merged);
    }
    std::vector<std::pair<char32_t, char32_t>> ranges_;
};

// Split in two because char may be signed: \xff is then less than \x00, and one range over both
// would be out of order.
constexpr std::string_view ANY_BYTE = "[\\x00-\\x7f\\x80-\\xff]";
// Stands for the empty class, which matches nothing.
constexpr std::string_view NO_BYTE = "[^\\x00-\\x7f\\x80-\\xff]";

bool is_syntax_character(char32_t c) {
    // The range test must come first: cast to char, a larger code point could turn into one of
    // these characters, as U+0124 would into "$".
    return c < 0x80 &&
           std::string_view("^$\\.*+?()[]{}|").find(static_cast<char>(c)) != std::string_view::npos;
}
bool is_digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}
// Answers -1 for anything else, including the end mark from peek().
int hex_value(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
    return -1;
}

// Upper and lower case letters give the same positive set; negating for the upper case is left to
// the caller.
CodePointSet class_escape_set(char32_t letter) {
    CodePointSet set;
    switch (letter) {
        case U'd':
        case U'D':
            set.add(U'0', U'9');
            break;
        case U'w':
        case U'W':
            set.add(U'a', U'z');
            set.add(U'A', U'Z');
            set.add(U'0', U'9');
            set.add(U'_', U'_');
            break;
        default:  // s, S: WhiteSpace and LineTerminator
            set.add(0x09, 0x0D);
            set.add(0x20, 0x20);
            set.add(0xA0, 0xA0);
            set.add(0x1680, 0x1680);
            set.add(0x2000, 0x200A);
            set.add(0x2028, 0x2029);
            set.add(0x202F, 0x202F);
            set.add(0x205F, 0x205F);
            set.add(0x3000, 0x3000);
            set.add(0xFEFF, 0xFEFF);
            break;
    }
    return set;
}

class Translator {
  public:
    // Decoded up front, so pos_ and peek() count code points, not bytes.
    Translator(std::string_view source, bool ignore_case)
        : in_(decode_utf8(source)), ignore_case_(ignore_case) {}

    std::expected<TranslatedRegexp, RegexpError> run() {
        // Names and the group count come first, because a reference may stand before its group and
        // closed_ is sized by the count.
        if (!scan_group_names()) return std::unexpected(*error_);
        // One larger than the count, since groups are numbered from 1.
        closed_.assign(names_.size() + 1, false);
        std::string out;
        if (!disjunction(out)) return std::unexpected(*error_);
        // disjunction() stops at the end or at a ")" without an open group.
        if (pos_ < in_.size()) {
            invalid("unmatched \")\"");
            return std::unexpected(*error_);
        }
        result_.source = std::move(out);
        return std::move(result_);
    }

  private:
    // ---- helpers ----
    char32_t peek(std::size_t ahead = 0) const {
        // Past the end this is a value that equals no code point, so callers can compare without a
        // bounds test.
        return pos_ + ahead < in_.size() ? in_[pos_ + ahead] : char32_t(-1);
    }
    bool at_end() const { return pos_ >= in_.size(); }
    bool consume(char32_t c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }
    bool invalid(std::string what) {
        // Keeps the first error; a later one recorded on the way up must not replace it. The false
        // result lets callers return the call directly.
        if (!error_) {
            error_ = RegexpError{RegexpErrorKind::Invalid,
                                 "invalid regular expression: " + std::move(what)};
        }
        return false;
    }
    // For constructs that this translation does not carry over, as opposed to malformed source.
    bool unsupported(std::string what) {
        if (!error_) {
            error_ = RegexpError{RegexpErrorKind::Unsupported,
                                 "unsupported regular expression: " + std::move(what)};
        }
        return false;
    }
    bool count_terms(std::size_t n = 1) {
        terms_ += n;
        return terms_ <= MAX_TERMS || unsupported("too large");
    }

    // ---- group names (all of them are needed before the first backreference) ----
    bool scan_group_names() {
        // This pass must number groups exactly as group() does later. A "(" inside a class is no
        // group, hence the depth, and an escaped character is stepped over.
        std::size_t class_depth = 0;
        for (pos_ = 0; pos_ < in_.size(); ++pos_) {
            const char32_t c = in_[pos_];
            if (c == U'\\') {
                ++pos_;
            } else if (c == U'[') {
                ++class_depth;
            } else if (c == U']' && class_depth > 0) {
                --class_depth;
            } else if (c == U'(' && class_depth == 0) {
                if (peek(1) != U'?') {
                    // An empty entry keeps the numbering: "(a)(?<y>b)" gives an empty name and
                    // then "y", so "y" is group 2.
                    names_.emplace_back();
                } else if (peek(2) == U'<' && peek(3) != U'=' && peek(3) != U'!') {
                    pos_ += 3;
                    auto name = group_name();
                    if (!name) return false;
                    if (std::find(names_.begin(), names_.end(), *name) != names_.end()) {
                        return invalid("duplicate group name");
                    }
                    names_.push_back(std::move(*name));
                    // group_name() stops after ">" and the loop adds one, so step back.
                    --pos_;
                }
            }
        }
        pos_ = 0;
        return true;
    }

    // RegExpIdentifierName up to and including ">"; pos_ is just after "<".
    std::optional<std::u32string> group_name() {
        std::u32string name;
        for (;;) {
            if (at_end()) {
                invalid("unterminated group name");
                return std::nullopt;
            }
            char32_t c = in_[pos_];
            if (c == U'>') {
                ++pos_;
                break;
            }
            if (c == U'\\') {
                ++pos_;
                if (!consume(U'u')) {
                    invalid("invalid group name");
                    return std::nullopt;
                }
                auto decoded = unicode_escape();
                if (!decoded) return std::nullopt;
                c = *decoded;
            } else {
                ++pos_;
            }
            if (!is_name_code_point(c, name.empty())) {
                invalid("invalid group name");
                return std::nullopt;
            }
            name.push_back(c);
        }
        if (name.empty()) {
            invalid("invalid group name");
            return std::nullopt;
        }
        return name;
    }

    // After "\u": XXXX (joining a surrogate pair written as two escapes) or {X...}.
    std::optional<char32_t> unicode_escape() {
        if (consume(U'{')) {
            std::uint32_t value = 0;
            std::size_t digits = 0;
            while (hex_value(peek()) >= 0) {
                value = value * 16 + static_cast<std::uint32_t>(hex_value(in_[pos_++]));
                ++digits;
                // Stops before the next multiplication could overflow; leading zeros do no harm.
                if (value > MAX_CODE_POINT) break;
            }
            if (digits == 0 || value > MAX_CODE_POINT || !consume(U'}')) {
                invalid("invalid unicode escape");
                return std::nullopt;
            }
            return static_cast<char32_t>(value);
        }
        // Reads four digits without moving pos_, so a failed try leaves the position alone.
        auto four = [this]() -> std::optional<char32_t> {
            char32_t value = 0;
            for (int i = 0; i < 4; ++i) {
                const int h = hex_value(peek(static_cast<std::size_t>(i)));
                if (h < 0) return std::nullopt;
                value = value * 16 + static_cast<char32_t>(h);
            }
            return value;
        };
        auto lead = four();
        if (!lead) {
            invalid("invalid unicode escape");
            return std::nullopt;
        }
        pos_ += 4;
        if (*lead >= 0xD800 && *lead <= 0xDBFF && peek() == U'\\' && peek(1) == U'u') {
            const std::size_t saved = pos_;
            pos_ += 2;
            auto trail = four();
            if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
                pos_ += 4;
                return 0x10000 + ((*lead - 0xD800) << 10) + (*trail - 0xDC00);
            }
            // What follows is no trail surrogate; it is read again as a term of its own.
            pos_ = saved;
        }
        return *lead;
    }

    // ---- disjunction, alternative, term ----
    bool disjunction(std::string& out) {
        if (!alternative(out)) return false;
        while (consume(U'|')) {
            out += '|';
            if (!alternative(out)) return false;
        }
        return true;
    }

    // May be empty, as after the bar in "a|", and leaves "|" or ")" for the caller.
    bool alternative(std::string& out) {
        while (!at_end() && peek() != U'|' && peek() != U')') {
            if (!term(out)) return false;
        }
        return true;
    }

    // Translates one assertion, or one atom with its quantifier. The anchors and word boundaries
    // return before quantifier() is reached, so "^*" fails at the "*" on the next call.
    bool term(std::string& out) {
        if (!count_terms()) return false;
        const char32_t c = peek();
        switch (c) {
            case U'^':
            case U'$':
                ++pos_;
                out += static_cast<char>(c);
                return true;
            case U'*':
            case U'+':
            case U'?':
                return invalid("nothing to repeat");
            case U'{':
                return invalid("lone quantifier brackets");
            case U'}':
                return invalid("lone \"}\"");
            case U']':
                return invalid("lone \"]\"");
            default:
                break;
        }
        // A word boundary outside classes; inside them "\b" is a backspace.
        if (c == U'\\' && (peek(1) == U'b' || peek(1) == U'B')) {
            out += "\\";
            out += static_cast<char>(peek(1));
            pos_ += 2;
            return true;
        }
        std::string atom;
        bool single_byte = true;
        if (c == U'(') {
            bool quantifiable = true;
            if (!group(atom, quantifiable)) return false;
            // A lookahead takes no quantifier; a "*" after it is then refused as having nothing to
            // repeat.
            if (!quantifiable) {
                out += atom;
                return true;
            }
        } else if (c == U'.') {
            ++pos_;
            atom = "[^\\x0a\\x0d]";
        } else if (c == U'[') {
            ++pos_;
            if (!character_class(atom)) return false;
        } else if (c == U'\\') {
            ++pos_;
            if (!atom_escape(atom, single_byte)) return false;
        } else {
            ++pos_;
            single_byte = literal(atom, c);
        }
        // A multi-byte literal is several std::regex atoms.
        if (c != U'(' && !count_terms(atom.size() / 4)) return false;
        std::string q;
        if (!quantifier(q)) return false;
        // Without the group a quantifier would repeat the last byte alone: U+00E9 with "+" becomes
        // "(?:\xc3\xa9)+".
        if (!q.empty() && !single_byte) atom = "(?:" + atom + ")";
        out += atom;
        out += q;
        return true;
    }

    // Appends a literal code point; answers whether it is one byte (one std::regex atom).
    bool literal(std::string& out, char32_t c) {
        if (c < 0x80) {
            const bool alnum = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || is_digit(c);
            if (alnum) {
                out += static_cast<char>(c);
            } else {
                CodePointSet one;
                one.add(c, c);
                out += one.bracket_items();  // "\xHH": never special to std::regex
            }
            return true;
        }
        std::string bytes;
        append_utf8(bytes, c);
        // Writes the UTF-8 bytes of one code point as hex escapes; the false result tells term()
        // to group them before a quantifier.
        for (unsigned char b : bytes) {
            static constexpr char HEX[] = "0123456789abcdef";
            out += "\\x";
            out += HEX[b >> 4];
            out += HEX[b & 0xF];
        }
        return false;
    }

    // True without output means that no quantifier is present; false is an error. A trailing "?"
    // makes it lazy.
    bool quantifier(std::string& out) {
        const char32_t c = peek();
        if (c == U'*' || c == U'+' || c == U'?') {
            ++pos_;
            out += static_cast<char>(c);
        } else if (c == U'{') {
            ++pos_;
            std::uint64_t min = 0, max = 0;
            bool bounded = true;
            if (!number(min)) return invalid("incomplete quantifier");
            // "{3}" sets both bounds at once, "{2,}" clears bounded, and "{3,3}" is shortened to
            // "{3}".
            max = min;
            if (consume(U',')) {
                if (is_digit(peek())) {
                    if (!number(max)) return invalid("incomplete quantifier");
                } else {
                    bounded = false;
                }
            }
            if (!consume(U'}')) return invalid("incomplete quantifier");
            if (bounded && max < min) return invalid("numbers out of order in {} quantifier");
            if (min > MAX_REPEAT || (bounded && max > MAX_REPEAT)) {
                return unsupported("repetition count too large");
            }
            out += "{" + std::to_string(min);
            if (!bounded) {
                out += ",";
            } else if (max != min) {
                out += "," + std::to_string(max);
            }
            out += "}";
        } else {
            return true;
        }
        if (consume(U'?')) out += '?';
        return true;
    }

    bool number(std::uint64_t& value) {
        if (!is_digit(peek())) return false;
        value = 0;
        while (is_digit(peek())) {
            // Saturates at MAX_REPEAT + 1, so a long run of digits cannot overflow and is still
            // refused by the caller.
            value = std::min<std::uint64_t>(value * 10 + (in_[pos_++] - U'0'), MAX_REPEAT + 1);
        }
        return true;
    }

    bool group(std::string& out, bool& quantifiable) {
        // depth_ is lowered on success only, as a failure ends the whole translation.
        if (++depth_ > MAX_DEPTH) return unsupported("nested too deeply");
        ++pos_;  // "("
        std::size_t capture = 0;
        if (consume(U'?')) {
            const char32_t c = peek();
            if (c == U':') {
                ++pos_;
                out += "(?:";
            } else if (c == U'=' || c == U'!') {
                ++pos_;
                out += "(?";
                out += static_cast<char>(c);
                quantifiable = false;
            } else if (c == U'<' && (peek(1) == U'=' || peek(1) == U'!')) {
                return unsupported("lookbehind");
            } else if (c == U'<') {
                ++pos_;
                if (!group_name()) return false;
                // Numbered at the opening parenthesis, in the order of scan_group_names(). The
                // name is dropped: the output has a plain capture, and references go by number.
                capture = ++opened_;
                out += "(";
            } else if (c == U'i' || c == U'm' || c == U's' || c == U'-') {
                return unsupported("modifiers");
            } else {
                return invalid("invalid group");
            }
        } else {
            capture = ++opened_;
            // Named groups are left out, so this list holds just the captures that stem from
            // unnamed parentheses.
            result_.plain_groups.push_back(capture);
            out += "(";
        }
        if (!disjunction(out)) return false;
        if (!consume(U')')) return invalid("unterminated group");
        out += ")";
        // Set after the body, so a reference inside its own group sees it as open.
        if (capture != 0) closed_[capture] = true;
        --depth_;
        return true;
    }

    bool atom_escape(std::string& out, bool& single_byte) {
        const char32_t c = peek();
        switch (c) {
            case U'd':
            case U'D':
            case U'w':
            case U'W':
            case U's':
            case U'S': {
                ++pos_;
                // Setting bit 0x20 makes the letter lower case; "\D" becomes "[^\x30-\x39]".
                CodePointSet set = class_escape_set(c | 0x20);
                out += "[";
                if (c < U'a') out += "^";
                out += set.bracket_items();
                out += "]";
                return true;
            }
            case U'p':
            case U'P':
                return unsupported("unicode property escapes");
            case U'k': {
                ++pos_;
                if (!consume(U'<')) return invalid("invalid named reference");
                auto name = group_name();
                if (!name) return false;
                // The position in names_ plus one is the capture number. A name that appears later
                // in the pattern is found too.
                auto it = std::find(names_.begin(), names_.end(), *name);
                if (it == names_.end()) return invalid("invalid named capture referenced");
                backreference(out, static_cast<std::size_t>(it - names_.begin()) + 1);
                return true;
            }
            default:
                break;
        }
        if (c >= U'1' && c <= U'9') {
            // Takes the full run of digits. With one group "\12" saturates at 2, which is above
            // the count and refused.
            std::uint64_t n = 0;
            while (is_digit(peek())) {
                n = std::min<std::uint64_t>(n * 10 + (in_[pos_++] - U'0'), names_.size() + 1);
            }
            if (n > names_.size()) return invalid("invalid escape");
            backreference(out, static_cast<std::size_t>(n));
            return true;
        }
        auto cp = character_escape();
        if (!cp) return false;
        single_byte = literal(out, *cp);
        return true;
    }

    // A reference to a group that has not closed yet matches the empty string.
    void backreference(std::string& out, std::size_t n) {
        // Set even when the reference is written as an empty group, so Component takes the
        // backtracking matcher in both cases.
        result_.has_backreference = true;
        if (closed_[n]) {
            // The group keeps a digit that follows from joining the number: "\1" and a literal "0"
            // would read as "\10".
            out += "(?:\\" + std::to_string(n) + ")";
        } else {
            out += "(?:)";
        }
    }

    // CharacterEscape after "\" (pos_ at the letter).
    std::optional<char32_t> character_escape() {
        const char32_t c = peek();
        if (at_end()) {
            invalid("\\ at end of pattern");
            return std::nullopt;
        }
        ++pos_;
        switch (c) {
            case U'f':
                return 0x0C;
            case U'n':
                return 0x0A;
            case U'r':
                return 0x0D;
            case U't':
                return 0x09;
            case U'v':
                return 0x0B;
            case U'c': {
                const char32_t l = peek();
                if ((l >= U'a' && l <= U'z') || (l >= U'A' && l <= U'Z')) {
                    ++pos_;
                    // "\cJ" gives 74 % 32 = 10, a line feed.
                    return l % 32;
                }
                break;
            }
            case U'0':
                // "\0" followed by a digit is refused and not read as octal.
                if (!is_digit(peek())) return 0;
                break;
            case U'x': {
                const int h1 = hex_value(peek()), h2 = hex_value(peek(1));
                if (h1 >= 0 && h2 >= 0) {
                    pos_ += 2;
                    return static_cast<char32_t>(h1 * 16 + h2);
                }
                break;
            }
            case U'u':
                return unicode_escape();
            default:
                // Escaping is limited to syntax characters and "/"; an unneeded escape such as
                // "\-" is an error here, though class_set_character() accepts it inside a class.
                if (is_syntax_character(c) || c == U'/') return c;
                break;
        }
        invalid("invalid escape");
        return std::nullopt;
    }

    // ---- classes ("v" flag: nested classes, intersection "&&", subtraction "--") ----
    bool character_class(std::string& out) {
        // Entered after "[". The set is complete before it is written, as operators can remove
        // members. Negation is left to the output bracket.
        if (++depth_ > MAX_DEPTH) return unsupported("nested too deeply");
        const bool negated = consume(U'^');
        CodePointSet set;
        if (!class_contents(set)) return false;
        if (!consume(U']')) return invalid("unterminated character class");
        --depth_;
        const std::string items = set.bracket_items();
        // An empty set needs a fixed bracket: "[]" matches nothing and "[^]" matches any byte.
        if (items.empty()) {
            out += negated ? ANY_BYTE : NO_BYTE;
        } else {
            out += negated ? "[^" : "[";
            out += items;
            out += "]";
        }
        return true;
    }

    bool double_punctuator(char32_t c) const { return peek() == c && peek(1) == c; }

    // Fills set up to "]", which the caller consumes. What follows the first operand decides the
    // form: a chain of "&&", a chain of "--", or a plain union. They cannot be mixed at one level.
    bool class_contents(CodePointSet& set) {
        if (at_end()) return invalid("unterminated character class");
        if (peek() == U']') return true;
        bool is_range = false;
        if (!class_operand(set, is_range, true)) return false;
        for (const char32_t op : {U'&', U'-'}) {
            if (!double_punctuator(op)) continue;
            // A bare range is no operand: "[a-z--b]" fails, while "[[a-z]--b]" is accepted.
            if (is_range) return invalid("invalid set operation in character class");
            while (double_punctuator(op)) {
                pos_ += 2;
                if (op == U'&' && peek() == U'&') {
                    return invalid("invalid character in character class");
                }
                CodePointSet operand;
                if (!class_operand(operand, is_range, false)) return false;
                // Applied from left to right: "[\w--\d--_]" leaves the letters.
                set = op == U'&' ? set.intersect(operand) : set.subtract(operand);
            }
            if (peek() != U']') return invalid("invalid set operation in character class");
            return true;
        }
        while (!at_end() && peek() != U']') {
            // An operator after a union, as in "[ab--c]", is refused.
            if (double_punctuator(U'&') || double_punctuator(U'-')) {
                return invalid("invalid set operation in character class");
            }
            CodePointSet operand;
            if (!class_operand(operand, is_range, true)) return false;
            set.add(operand);
        }
        return true;
    }

    // out must be empty on entry, because a character or range is added to it. is_range tells the
    // caller that a bare range was read.
    bool class_operand(CodePointSet& out, bool& is_range, bool allow_range) {
        is_range = false;
        const char32_t c = peek();
        if (c == U'[') {
            ++pos_;
            if (++depth_ > MAX_DEPTH) return unsupported("nested too deeply");
            const bool negated = consume(U'^');
            CodePointSet inner;
            if (!class_contents(inner)) return false;
            if (!consume(U']')) return invalid("unterminated character class");
            --depth_;
            // Complemented at once, unlike the outermost class, because the set operations around
            // it need the real members.
            out = negated ? inner.complement() : inner;
            return true;
        }
        if (c == U'\\') {
            const char32_t e = peek(1);
            if (e == U'd' || e == U'D' || e == U'w' || e == U'W' || e == U's' || e == U'S') {
                pos_ += 2;
                // Already closed over ASCII case, so complements agree with ignoring case.
                const CodePointSet set = class_escape_set(e | 0x20);
                out = e < U'a' ? set.complement() : set;
                return true;
            }
            if (e == U'p' || e == U'P') return unsupported("unicode property escapes");
            if (e == U'q') return unsupported("class string disjunctions");
        }
        auto lo = class_set_character();
        if (!lo) return false;
        char32_t hi = *lo;
        // The second test leaves "--" to class_contents() as subtraction.
        if (allow_range && peek() == U'-' && peek(1) != U'-') {
            ++pos_;
            auto end = class_set_character();
            if (!end) return false;
            if (*end < *lo) return invalid("range out of order in character class");
            hi = *end;
            is_range = true;
        }
        out.add(*lo, hi);
        // Both cases must be in the set before it is subtracted: with case ignored, "[\w--k]" has
        // to lose "K" too, or the remaining "K" would still match "k".
        if (ignore_case_) out.close_over_ascii_case();
        return true;
    }

    std::optional<char32_t> class_set_character() {
        if (at_end()) {
            invalid("unterminated character class");
            return std::nullopt;
        }
        const char32_t c = peek();
        if (c == U'\\') {
            const char32_t e = peek(1);
            if (e == U'b') {
                pos_ += 2;
                return 0x08;
            }
            // Punctuation that may be escaped inside a class only; character_escape() refuses it.
            if (e < 0x80 && std::string_view("&-!#%,:;<=>@`~").find(static_cast<char>(e)) !=
                                std::string_view::npos) {
                pos_ += 2;
                return e;
            }
            ++pos_;
            return character_escape();
        }
        if (c < 0x80 &&
            std::string_view("()[]{}/-|").find(static_cast<char>(c)) != std::string_view::npos) {
            invalid("invalid character in character class");
            return std::nullopt;
        }
        // Doubled punctuation is reserved: "[!]" is fine, "[!!]" is an error.
        if (c < 0x80 && peek(1) == c &&
            std::string_view("&!#$%*+,.:;<=>?@^`~").find(static_cast<char>(c)) !=
                std::string_view::npos) {
            invalid("invalid set operation in character class");
            return std::nullopt;
        }
        ++pos_;
        return c;
    }

    std::u32string in_;
    bool ignore_case_;
    std::size_t pos_ = 0;
    std::size_t terms_ = 0, depth_ = 0, opened_ = 0;
    std::vector<std::u32string> names_;  // every capture group in order; unnamed ones empty
    // Indexed by capture number; entry 0 is unused.
    std::vector<bool> closed_;
    TranslatedRegexp result_;
    std::optional<RegexpError> error_;
};

}  // namespace

std::expected<TranslatedRegexp, RegexpError> translate_regexp(std::string_view source,
                                                              bool ignore_case) {
    return Translator(source, ignore_case).run();
}

}  // namespace url::pattern

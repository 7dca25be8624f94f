/*
 * Parses URL text into one serialized string with offsets into it, and answers component reads as
 * slices of that string. The parser moves from scheme to fragment: its steps append their output,
 * record offsets at the current end of the buffer and hand over to the next step. Relative input
 * first copies the ranges it needs out of the base's buffer. Most setters take the current
 * components apart, replace some and have assign rebuild the string and its offsets together. The
 * path, port and tab-removal helpers serve both the parser and the setters.
 */
#include "url/url.h"

#include <array>
#include <cstring>
#include <limits>

#include "base/text.h"
#include "url/host.h"
#include "url/percent.h"
#include "url/percent_table.h"

namespace url {
namespace {

// The value is stored as a byte in scheme_type_ and cast back where it is needed. File is special
// too but follows its own rules: its host may be empty, and it carries no credentials or port.
enum class Scheme : std::uint8_t { NotSpecial, Http, Https, Ws, Wss, Ftp, File };

// The length selects the candidates, so at most two comparisons run. Case is not folded here:
// "HTTP" is NotSpecial, which is why the parser and set_protocol lower the scheme before they call
// this.
constexpr Scheme classify(std::string_view s) {
    switch (s.size()) {
        case 2:
            if (s == "ws") return Scheme::Ws;
            break;
        case 3:
            if (s == "wss") return Scheme::Wss;
            if (s == "ftp") return Scheme::Ftp;
            break;
        case 4:
            if (s == "http") return Scheme::Http;
            if (s == "file") return Scheme::File;
            break;
        case 5:
            if (s == "https") return Scheme::Https;
            break;
        default:
            break;
    }
    return Scheme::NotSpecial;
}

// File and non-special schemes have no default. The empty optional compares unequal to any number,
// so a non-special URL keeps its port even when it is 80.
constexpr std::optional<std::uint16_t> default_port_of(Scheme scheme) {
    switch (scheme) {
        case Scheme::Http:
        case Scheme::Ws:
            return 80;
        case Scheme::Https:
        case Scheme::Wss:
            return 443;
        case Scheme::Ftp:
            return 21;
        default:
            return std::nullopt;
    }
}

// The same test as in_encode_set, but constexpr: make_stop_table runs at compile time and cannot
// call the ordinary function.
constexpr bool in_encode_set_table(unsigned char c, EncodeSet set) {
    return (detail::ENCODE_TABLE[c] & detail::set_bit(set)) != 0;
}

// Setting bit 0x20 maps upper case onto lower case. The neighbours stay out: '@' becomes 0x60,
// just below 'a', and '[' becomes 0x7B, just above 'z'.
constexpr bool is_alpha(char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool is_scheme_char(char c) {
    return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
}
constexpr bool is_tab_or_newline(char c) {
    return c == '\t' || c == '\n' || c == '\r';
}

// Both "C:" and "C|" count. write_path rewrites the second form to the first, so shorten_path
// needs to look for the colon alone.
constexpr bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// The rest of the input begins with a drive letter that ends there or at a delimiter.
constexpr bool starts_with_windows_drive_letter(std::string_view rest) {
    // "C:" and "C:/x" pass, while "C:x" does not, because there the letter and colon are the start
    // of a longer segment.
    return rest.size() >= 2 && is_windows_drive_letter(rest.substr(0, 2)) &&
           (rest.size() == 2 || rest[2] == '/' || rest[2] == '\\' || rest[2] == '?' ||
            rest[2] == '#');
}

// The Path set does not encode "%", so an escaped dot from the input reaches this test as it was
// typed, with either case of the "e".
constexpr bool is_encoded_dot(std::string_view s) {
    return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E');
}

constexpr bool is_single_dot(std::string_view s) {
    return s == "." || is_encoded_dot(s);
}

// The length decides which spellings are possible: 2 for "..", 4 for ".%2e" or "%2e.", and 6 for
// "%2e%2e". This also keeps the indexes and substr calls in range.
constexpr bool is_double_dot(std::string_view s) {
    switch (s.size()) {
        case 2:
            return s == "..";
        case 4:
            return (s[0] == '.' && is_encoded_dot(s.substr(1))) ||
                   (is_encoded_dot(s.substr(0, 3)) && s[3] == '.');
        case 6:
            return is_encoded_dot(s.substr(0, 3)) && is_encoded_dot(s.substr(3));
        default:
            return false;
    }
}

// Inputs beyond this cannot be addressed by the 32-bit offsets, even after encoding.
constexpr std::size_t MAX_INPUT = std::numeric_limits<std::uint32_t>::max() / 4;
// Marks path_end_ and query_end_ as not recorded yet during a parse. finish replaces it in both
// before the parse succeeds.
constexpr std::uint32_t UNSET = std::numeric_limits<std::uint32_t>::max();

bool has_tab_or_newline(std::string_view input) {
    // Eight bytes at a time: only a word with a byte below 0x0E can hold one.
    constexpr std::uint64_t ONES = 0x0101010101010101, HIGHS = 0x8080808080808080;
    // Shared by both loops, so the second one picks up where the last full word ended.
    std::size_t i = 0;
    for (; i + 8 <= input.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, input.data() + i, 8);
        // Subtracting 0x0E sets the high bit of a byte that was smaller, and ~word leaves out
        // bytes whose high bit was set before. Other control bytes, such as 0x01, pass too, so a
        // hit only leads to the exact check below.
        if (((word - ONES * 0x0E) & ~word & HIGHS) == 0) continue;
        for (std::size_t j = i; j < i + 8; ++j)
            if (is_tab_or_newline(input[j])) return true;
    }
    // The remaining bytes, fewer than eight, that fill no whole word.
    for (; i < input.size(); ++i)
        if (is_tab_or_newline(input[i])) return true;
    return false;
}

// The input with every tab and newline removed; storage is used only when there is one.
std::string_view without_tabs_and_newlines(std::string_view input, std::string& storage) {
    // The result views either input or storage, so both must outlive it.
    if (!has_tab_or_newline(input)) return input;
    storage.reserve(input.size());
    for (char c : input)
        if (!is_tab_or_newline(c)) storage += c;
    return storage;
}

// Bytes at which the parser's scanning loops stop, one bit per loop.
constexpr std::uint8_t STOP_SPECIAL_PATH = 1, STOP_PATH = 2, STOP_SPECIAL_AUTHORITY = 4,
                       STOP_AUTHORITY = 8, STOP_OPAQUE_PATH = 16;

constexpr std::array<std::uint8_t, 256> make_stop_table() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned c = 0; c < 256; ++c) {
        const auto byte = static_cast<unsigned char>(c);
        // The Path set already holds "?" and "#", so the path scans stop there without naming
        // them. It does not hold the backslash, which is a separator in special URLs and an
        // ordinary byte in others.
        const bool path = in_encode_set_table(byte, EncodeSet::Path);
        if (path || c == '/' || c == '\\') table[c] |= STOP_SPECIAL_PATH;
        if (path || c == '/') table[c] |= STOP_PATH;
        // These three do not end the authority. They stop the scan so that authority() can note
        // where they are.
        const bool in_authority = c == '@' || c == ':' || c == '[';
        if (c == '/' || c == '?' || c == '#' || c == '\\' || in_authority)
            table[c] |= STOP_SPECIAL_AUTHORITY;
        if (c == '/' || c == '?' || c == '#' || in_authority) table[c] |= STOP_AUTHORITY;
        // The space is not in C0Control. It is added because opaque_path must look at the byte
        // after a space before it can write it.
        if (in_encode_set_table(byte, EncodeSet::C0Control) || c == '?' || c == '#' || c == ' ')
            table[c] |= STOP_OPAQUE_PATH;
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> STOP_TABLE = make_stop_table();

// The first position from p whose byte has the stop bit, or the end.
std::size_t scan(std::string_view in, std::size_t p, std::uint8_t bit,
                 std::size_t end = std::string_view::npos) {
    // Cuts the default npos down to the input's size. p must not be past that end, since the scan
    // works on raw pointers.
    end = std::min(end, in.size());
    return static_cast<std::size_t>(
        detail::scan_for(STOP_TABLE, in.data() + p, in.data() + end, bit) - in.data());
}

// The digits at the start of input as a port; none when there are no digits or it is too big.
// `digits_end` receives the end of the digits.
std::optional<std::uint32_t> leading_port(std::string_view input, std::size_t& digits_end) {
    std::uint32_t value = 0;
    std::size_t i = 0;
    // The cap keeps long digit strings from overflowing: once value reaches 100000 it stays there,
    // and the next step computes at most 1000009. Leading zeros do no harm, so "00080" gives 80.
    for (; i < input.size() && is_digit(input[i]); ++i)
        value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(input[i] - '0'),
                                        100000);
    // Set even when the port is refused, because the digits are passed over either way. The parser
    // compares it with the length to refuse "80x", while the setters ignore the rest.
    digits_end = i;
    if (i == 0 || value > 65535) return std::nullopt;
    return value;
}

// A port as the URL keeps it: none when it is the scheme's default.
std::optional<std::uint16_t> port_unless_default(std::uint32_t value, Scheme scheme) {
    // For http, 80 gives none and 8080 stays. The cast below loses nothing as long as value comes
    // from leading_port, which refuses anything above 65535.
    if (value == default_port_of(scheme)) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// The search or hash setter's new component: none for an empty input, else the input without
// its leading `marker`, tabs and newlines, percent-encoded into `out`.
std::optional<std::string_view> setter_component(std::string_view input, char marker, EncodeSet set,
                                                 std::string& out) {
    // An empty input and a lone marker differ: "" removes the component, while "?" gives an empty
    // query and the URL keeps its "?".
    if (input.empty()) return std::nullopt;
    if (input[0] == marker) input.remove_prefix(1);
    std::string storage;
    append_percent_encoded(out, without_tabs_and_newlines(input, storage), set);
    // The returned view points into out, so the caller's string must live until assign has copied
    // from it.
    return out;
}

// Removes the last path segment, except a lone normalized drive letter of a file URL. The path
// occupies out from start to the end.
void shorten_path(std::string& out, std::size_t start, Scheme scheme) {
    // Without this, rfind on an empty path would find a slash of the authority, and the resize
    // would cut into the host.
    if (out.size() == start) return;
    const std::size_t last = out.rfind('/');
    // For a file URL "/C:" stays as it is, while "/C:/a" is cut to "/C:". So ".." cannot climb
    // above the drive.
    if (scheme == Scheme::File && last == start && out.size() == start + 3 &&
        is_alpha(out[start + 1]) && out[start + 2] == ':')
        return;
    out.resize(last);
}

// The path state from in[p]: appends "/" and each encoded segment to out, resolving dot
// segments. Without a state override it stops at "?" or "#"; answers where it stopped.
std::size_t write_path(std::string& out, std::size_t start, Scheme scheme, std::string_view in,
                       std::size_t p, bool state_override) {
    const bool special = scheme != Scheme::NotSpecial;
    const std::uint8_t stop = special ? STOP_SPECIAL_PATH : STOP_PATH;
    const std::size_t n = in.size();
    for (;;) {
        // The position of this segment's slash. A dot segment is undone by resizing back to it.
        const std::size_t segment = out.size();
        // Written before any input is read, so even an empty rest yields "/". Callers therefore
        // skip a leading slash of the input themselves.
        out += '/';
        while (p < n) {
            const std::size_t run = p;
            p = scan(in, p, stop);
            out.append(in.data() + run, p - run);
            if (p == n) break;
            const char c = in[p];
            // Under a state override "?" and "#" do not end the path. They fall through to
            // append_escape and become "%3F" and "%23".
            if (c == '/' || (special && c == '\\') || (!state_override && (c == '?' || c == '#')))
                break;
            detail::append_escape(out, static_cast<unsigned char>(c));
            ++p;
        }
        const bool slash = p < n && (in[p] == '/' || (special && in[p] == '\\'));
        // Views the segment inside out, so it must not be used once out has been resized.
        const std::string_view text(out.data() + segment + 1, out.size() - segment - 1);
        if (is_double_dot(text)) {
            // For "/a/b/../c", the ".." is cut off, shorten_path removes "/b", and the next round
            // appends "/c", which gives "/a/c".
            out.resize(segment);
            shorten_path(out, start, scheme);
            // A dot segment at the end still leaves a trailing slash: "/a/b/.." becomes "/a/".
            // When a slash follows, the next round writes it instead.
            if (!slash) out += '/';
        } else if (is_single_dot(text)) {
            out.resize(segment);
            if (!slash) out += '/';
        } else if (scheme == Scheme::File && segment == start && is_windows_drive_letter(text)) {
            // Applies to the first segment alone: "/C|/x" becomes "/C:/x", but "/x/C|" is left as
            // typed.
            out[segment + 2] = ':';
        }
        if (!slash) return p;
        ++p;
    }
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
    return classify(scheme) != Scheme::NotSpecial;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    return default_port_of(classify(scheme));
}

// The basic URL parser without a state override, writing the href straight into the URL's buffer
// in the order of serialization.
class UrlParser {
  public:
    // out_ is the URL's own buffer, so its size can serve directly as an offset. The Url must be
    // newly made: run resets the two end offsets but not the port or the query, fragment and
    // opaque path flags.
    UrlParser(Url& url, const Url* base) : url_(url), out_(url.buffer_), base_(base) {}

    bool run(std::string_view input) {
        std::size_t begin = 0, end = input.size();
        // Control bytes and spaces are trimmed at both ends only. Inside the input, tabs and
        // newlines are dropped next, while other control bytes stay and are dealt with by the
        // component they fall in.
        while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20)
            ++begin;
        while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20)
            --end;
        in_ = without_tabs_and_newlines(input.substr(begin, end - begin), cleaned_);
        if (in_.size() > MAX_INPUT) return false;
        // An estimate that covers the plain case. Escapes can make the result longer, and the
        // string then grows as usual.
        out_.reserve(in_.size() + 16 + (base_ ? base_->buffer_.size() : 0));
        url_.path_end_ = url_.query_end_ = UNSET;

        // A scheme counts only when a ":" ends it. Nothing is written before that is known, so
        // no_scheme starts with an empty buffer for input such as "a/b".
        if (!in_.empty() && is_alpha(in_[0])) {
            std::size_t q = 1;
            while (q < in_.size() && is_scheme_char(in_[q]))
                ++q;
            if (q < in_.size() && in_[q] == ':') {
                out_.resize(q);
                for (std::size_t i = 0; i < q; ++i)
                    out_[i] = base::ascii_lower(in_[i]);
                // Must run before the ":" is added, so that scheme_end_ is the index of the ":".
                // The getters and copy_base_authority count from there.
                start_scheme(classify(out_));
                out_ += ':';
                return after_scheme(q + 1);
            }
        }
        return no_scheme();
    }

  private:
    // Bytes come back as 0 to 255, so -1 past the end cannot be mistaken for one. This lets
    // callers look ahead with at(p + 1) without a bounds check.
    int at(std::size_t i) const { return i < in_.size() ? static_cast<unsigned char>(in_[i]) : -1; }
    bool special() const { return scheme_ != Scheme::NotSpecial; }
    // The backslash depends on scheme_, so start_scheme must have run before this is asked.
    bool is_slash(int c) const { return c == '/' || (special() && c == '\\'); }
    std::size_t skip_slashes(std::size_t p) const {
        while (at(p) == '/' || at(p) == '\\')
            ++p;
        return p;
    }

    void start_scheme(Scheme scheme) {
        scheme_ = scheme;
        url_.scheme_type_ = static_cast<std::uint8_t>(scheme);
        url_.scheme_end_ = static_cast<std::uint32_t>(out_.size());
    }

    std::uint32_t here() const { return static_cast<std::uint32_t>(out_.size()); }

    // All authority offsets collapse to the place after the ":". hostname() is then empty, and
    // host_null_ tells this state from an empty host.
    void set_null_host() {
        url_.host_null_ = true;
        url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.path_start_ = here();
    }

    bool after_scheme(std::size_t p) {
        // Tested before special(), which is true for file as well.
        if (scheme_ == Scheme::File) return file(p);
        if (special()) {
            if (base_ && base_->scheme() == url_.scheme()) {
                if (at(p) == '/' && at(p + 1) == '/') return authority(skip_slashes(p + 2));
                return relative(p);
            }
            // Special URLs accept any number of slashes of either kind before the host, even none,
            // so "http:h" and "http:\\\h" both name the host "h".
            return authority(skip_slashes(p));
        }
        if (at(p) == '/') {
            if (at(p + 1) == '/') return authority(p + 2);
            set_null_host();
            // Skips the slash, since write_path puts its own in front of the first segment.
            return path(p + 1);
        }
        set_null_host();
        return opaque_path(p);
    }

    bool no_scheme() {
        if (base_ == nullptr) return false;
        if (base_->opaque_path_) {
            // An opaque path has no segments to resolve against, so the one relative form allowed
            // here is a new fragment.
            if (at(0) != '#') return false;
            // The copy starts at offset 0, so the base's offsets hold without change. Its old
            // fragment lies behind query_end_ and is left out.
            out_.assign(base_->buffer_, 0, base_->query_end_);
            scheme_ = static_cast<Scheme>(base_->scheme_type_);
            url_.scheme_type_ = base_->scheme_type_;
            url_.scheme_end_ = base_->scheme_end_;
            url_.host_null_ = true;
            url_.username_end_ = url_.host_start_ = url_.host_end_ = base_->host_end_;
            url_.path_start_ = base_->path_start_;
            url_.path_end_ = base_->path_end_;
            url_.opaque_path_ = true;
            url_.has_query_ = base_->has_query_;
            return fragment(1);
        }
        // Takes over the base's scheme, so the steps below work as if the input had named it.
        out_.append(base_->scheme());
        start_scheme(static_cast<Scheme>(base_->scheme_type_));
        out_ += ':';
        return scheme_ == Scheme::File ? file(0) : relative(0);
    }

    void copy_base_authority() {
        // For a base with a null host, authority_end equals this value and nothing is copied. A
        // "/." in front of the base's path is left behind too, and finish writes a new one if the
        // new path needs it.
        const std::uint32_t from = base_->scheme_end_ + 1;
        const std::uint32_t to = base_->authority_end();
        const std::uint32_t delta = here() - from;
        out_.append(base_->buffer_, from, to - from);
        url_.host_null_ = base_->host_null_;
        url_.username_end_ = base_->username_end_ + delta;
        url_.host_start_ = base_->host_start_ + delta;
        url_.host_end_ = base_->host_end_ + delta;
        url_.port_ = base_->port_;
        url_.path_start_ = here();
    }

    void copy_base_path() {
        // path_end_ stays unset here, because a caller may still shorten or extend the path.
        out_.append(base_->buffer_, base_->path_start_, base_->path_end_ - base_->path_start_);
    }

    void copy_base_query() {
        if (!base_->has_query_) return;
        // Must be recorded before the query is appended. fragment and finish would otherwise take
        // the end of the query for the end of the path.
        url_.path_end_ = here();
        url_.has_query_ = true;
        out_.append(base_->buffer_, base_->path_end_, base_->query_end_ - base_->path_end_);
    }

    bool relative(std::size_t p) {
        const int c = at(p);
        if (is_slash(c)) {
            const int next = at(p + 1);
            // A special URL skips further slashes before the host. For a non-special one a third
            // slash starts the path, which leaves the host empty.
            if (special() && (next == '/' || next == '\\')) return authority(skip_slashes(p + 2));
            if (!special() && next == '/') return authority(p + 2);
            copy_base_authority();
            return path(p + 1);
        }
        // From here on the base's path is the starting point. A "?" replaces the base's query,
        // while "#" and an empty input keep it.
        copy_base_authority();
        copy_base_path();
        if (c == '?') return query(p + 1);
        if (c == '#') {
            copy_base_query();
            return fragment(p + 1);
        }
        if (c == -1) {
            copy_base_query();
            return finish();
        }
        // The last segment is replaced by the input, and write_path supplies the slash: "/a/b" is
        // cut to "/a", then "/x" is added.
        shorten_path(out_, url_.path_start_, scheme_);
        return path(p);
    }

    bool authority(std::size_t p) {
        out_ += "//";
        // One pass finds the end of the authority, its last "@" (everything before it is
        // userinfo; earlier "@"s are encoded into it) and the ":" that ends the host, unless a
        // "[" comes first and brackets must be matched.
        const std::uint8_t stop = special() ? STOP_SPECIAL_AUTHORITY : STOP_AUTHORITY;
        std::size_t at_sign = std::string_view::npos, colon = std::string_view::npos;
        bool bracket_first = false;
        std::size_t end = scan(in_, p, stop);
        for (; end < in_.size(); end = scan(in_, end + 1, stop)) {
            const char c = in_[end];
            if (c == '@') {
                // Any ":" or "[" seen so far belonged to the userinfo, so the search for the end
                // of the host starts again after this "@".
                at_sign = end;
                colon = std::string_view::npos;
                bracket_first = false;
            } else if (c == ':') {
                // The first ":" after the last "@" wins. Behind an open "[" it may be part of an
                // IPv6 address and is left to host_colon.
                if (colon == std::string_view::npos && !bracket_first) colon = end;
            } else if (c == '[') {
                if (colon == std::string_view::npos) bracket_first = true;
            } else {
                break;
            }
        }
        const std::uint32_t credentials_start = here();
        std::size_t host_from = p;
        if (at_sign != std::string_view::npos) {
            const std::string_view userinfo = in_.substr(p, at_sign - p);
            // The first ":" splits the userinfo and later ones belong to the password: "a:b@c@h"
            // has the username "a" and the password "b%40c". Without a ":" the npos makes the
            // whole text the username.
            const std::size_t split = userinfo.find(':');
            append_percent_encoded(out_, userinfo.substr(0, split), EncodeSet::Userinfo);
            url_.username_end_ = here();
            // An empty password leaves no trace, so "u:@h" is stored as "u@h".
            if (split != std::string_view::npos && split + 1 < userinfo.size()) {
                out_ += ':';
                append_percent_encoded(out_, userinfo.substr(split + 1), EncodeSet::Userinfo);
            }
            // For "@h" nothing was written and no "@" follows, so username_end_ equals
            // host_start_. password() relies on that to see that there are no credentials.
            if (here() > credentials_start) out_ += '@';
            host_from = at_sign + 1;
            // An "@" must be followed by a host, in non-special URLs too.
            if (host_from == end) return false;
        } else {
            url_.username_end_ = here();
        }
        url_.host_start_ = here();
        // In "[::1]:80" the colons between the brackets are part of the host, so this second pass
        // finds the one after "]".
        if (bracket_first) colon = host_colon(host_from, end);
        return host(host_from, colon == std::string_view::npos ? end : colon, end);
    }

    // The first ":" outside brackets in [p, end), or npos.
    std::size_t host_colon(std::size_t p, std::size_t end) const {
        bool inside_brackets = false;
        for (std::size_t q = p; q < end; ++q) {
            const char c = in_[q];
            if (c == ':' && !inside_brackets) return q;
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
        }
        return std::string_view::npos;
    }

    // The host is [p, q); a ":" and the port follow when q < end.
    bool host(std::size_t p, std::size_t q, std::size_t end) {
        const std::string_view text = in_.substr(p, q - p);
        if (text.empty() && (q < end || special())) return false;
        if (!detail::parse_host(text, !special(), out_)) return false;
        url_.host_null_ = false;
        url_.host_end_ = here();
        if (q < end && !port(q + 1, end)) return false;
        // Recorded after the port, so host() can slice up to it and get the host with its port.
        url_.path_start_ = here();
        return path_start(end);
    }

    bool port(std::size_t p, std::size_t end) {
        if (p == end) return true;
        std::size_t digits_end = 0;
        const auto value = leading_port(in_.substr(p, end - p), digits_end);
        // Stricter than the setters: the digits must fill the whole range, so "80x" fails the
        // parse.
        if (!value || digits_end != end - p) return false;
        if (*value != default_port_of(scheme_)) {
            url_.port_ = static_cast<std::uint16_t>(*value);
            out_ += ':';
            detail::append_decimal(out_, *value);
        }
        return true;
    }

    bool file(std::size_t p) {
        out_ += "//";
        url_.host_null_ = false;
        url_.username_end_ = url_.host_start_ = here();
        const bool base_is_file =
            base_ != nullptr && static_cast<Scheme>(base_->scheme_type_) == Scheme::File;
        const int c = at(p);
        if (c == '/' || c == '\\') {
            const int next = at(p + 1);
            if (next == '/' || next == '\\') return file_host(p + 2);
            if (base_is_file) {
                out_.append(base_->hostname());
                url_.host_end_ = url_.path_start_ = here();
                const std::string_view base_path = base_->pathname();
                if (!starts_with_windows_drive_letter(in_.substr(p + 1)) && base_path.size() >= 3 &&
                    base_path[0] == '/' && is_alpha(base_path[1]) && base_path[2] == ':' &&
                    (base_path.size() == 3 || base_path[3] == '/'))
                    out_.append(base_path.substr(0, 3));
            } else {
                url_.host_end_ = url_.path_start_ = here();
            }
            return path(p + 1);
        }
        if (base_is_file) {
            out_.append(base_->hostname());
            url_.host_end_ = url_.path_start_ = here();
            // Copied first and then kept, shortened or dropped, depending on what the input begins
            // with.
            copy_base_path();
            if (c == '?') return query(p + 1);
            if (c == '#') {
                copy_base_query();
                return fragment(p + 1);
            }
            if (c == -1) {
                copy_base_query();
                return finish();
            }
            // "x" replaces the last segment of the base's path, while "C:/x" replaces the whole
            // path, since it names a drive.
            if (!starts_with_windows_drive_letter(in_.substr(p)))
                shorten_path(out_, url_.path_start_, scheme_);
            else
                out_.resize(url_.path_start_);
            return path(p);
        }
        url_.host_end_ = url_.path_start_ = here();
        return path(p);
    }

    bool file_host(std::size_t p) {
        std::size_t end = p;
        while (end < in_.size() && in_[end] != '/' && in_[end] != '\\' && in_[end] != '?' &&
               in_[end] != '#')
            ++end;
        const std::string_view text = in_.substr(p, end - p);
        if (is_windows_drive_letter(text)) {
            // "file://C:/" names a drive, not a host.
            url_.host_end_ = url_.path_start_ = here();
            // Continues from p rather than end, so that the letter becomes the first path segment.
            return path(p);
        }
        if (!text.empty()) {
            const std::uint32_t start = here();
            if (!detail::parse_host(text, false, out_)) return false;
            if (std::string_view(out_).substr(start) == "localhost") out_.resize(start);
        }
        url_.host_end_ = url_.path_start_ = here();
        return path_start(end);
    }

    bool path_start(std::size_t p) {
        const int c = at(p);
        if (special()) return path(c == '/' || c == '\\' ? p + 1 : p);
        if (c == '?') return query(p + 1);
        if (c == '#') return fragment(p + 1);
        if (c != -1) return path(c == '/' ? p + 1 : p);
        return finish();
    }

    bool path(std::size_t p) {
        // Stops at "?", "#" or the end, and the three ways out below match these.
        p = write_path(out_, url_.path_start_, scheme_, in_, p, false);
        if (at(p) == '?') return query(p + 1);
        if (at(p) == '#') return fragment(p + 1);
        return finish();
    }

    bool opaque_path(std::size_t p) {
        // No segments or dots are resolved from here on. "a:b c" keeps its space, while "a:b ?q"
        // becomes "a:b%20?q".
        url_.opaque_path_ = true;
        for (;;) {
            const std::size_t run = p;
            p = scan(in_, p, STOP_OPAQUE_PATH);
            out_.append(in_.data() + run, p - run);
            if (p == in_.size()) return finish();
            const char c = in_[p];
            if (c == '?') return query(p + 1);
            if (c == '#') return fragment(p + 1);
            // A space before "?" or "#" is encoded so that it cannot end the path on reparse.
            if (c == ' ' && at(p + 1) != '?' && at(p + 1) != '#')
                out_ += ' ';
            else
                detail::append_escape(out_, static_cast<unsigned char>(c));
            ++p;
        }
    }

    bool query(std::size_t p) {
        if (url_.path_end_ == UNSET) url_.path_end_ = here();
        url_.has_query_ = true;
        out_ += '?';
        // "#" is in both query sets, so the encoding loop stops at it on its own.
        const std::uint8_t bit =
            detail::set_bit(special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
        // Raw pointers because scan_for works on them. They are turned back into an index for
        // fragment.
        const char* q = in_.data() + p;
        const char* const end = in_.data() + in_.size();
        while (q < end) {
            const char* run = q;
            q = detail::scan_for(detail::ENCODE_TABLE, q, end, bit);
            out_.append(run, q);
            if (q == end) break;
            // The position after the "#", since fragment writes its own.
            if (*q == '#') return fragment(static_cast<std::size_t>(q - in_.data()) + 1);
            detail::append_escape(out_, static_cast<unsigned char>(*q));
            ++q;
        }
        return finish();
    }

    bool fragment(std::size_t p) {
        // Still unset when there was no query, in which case the path ends here too. Otherwise the
        // value recorded by query or taken from the base must stay.
        if (url_.path_end_ == UNSET) url_.path_end_ = here();
        url_.query_end_ = here();
        url_.has_fragment_ = true;
        out_ += '#';
        append_percent_encoded(out_, in_.substr(p), EncodeSet::Fragment);
        return finish();
    }

    bool finish() {
        // An offset still unset means that its component never came. Both then land at the end of
        // the buffer, which makes search() and hash() empty.
        if (url_.path_end_ == UNSET) url_.path_end_ = here();
        if (url_.query_end_ == UNSET) url_.query_end_ = here();
        // Without a host, a path starting "//" would read back as an authority.
        if (url_.host_null_ && !url_.opaque_path_ && url_.path_end_ - url_.path_start_ >= 2 &&
            out_[url_.path_start_] == '/' && out_[url_.path_start_ + 1] == '/') {
            out_.insert(url_.path_start_, "/.");
            url_.path_start_ += 2;
            url_.path_end_ += 2;
            url_.query_end_ += 2;
        }
        // Ending a parse cannot fail, so the steps before can return this result as their own.
        return true;
    }

    Url& url_;
    std::string& out_;
    // Null when there is no base, in which case input without a scheme is refused.
    const Url* base_;
    // Views the caller's input, or cleaned_ when tabs or newlines were removed.
    std::string_view in_;
    std::string cleaned_;
    Scheme scheme_ = Scheme::NotSpecial;
};

// The parser writes into the result's own Url. A parse that fails half way leaves partial data
// there, and assigning the error replaces it.
base::Result<Url> parse(std::string_view input, const Url* base) {
    base::Result<Url> url;
    // The failure text fits the string's own buffer: a failed parse allocates nothing.
    if (!UrlParser(*url, base).run(input)) url = base::fail(std::string(INVALID_URL));
    return url;
}

// Getters.

std::string_view Url::protocol() const {
    // scheme_end_ is the index of the ":", so one more byte takes it in. Like the other views
    // returned here, this one points into buffer_ and is good only until the URL changes.
    return std::string_view(buffer_).substr(0, buffer_.empty() ? 0 : scheme_end_ + 1);
}

std::string_view Url::scheme() const {
    return std::string_view(buffer_).substr(0, scheme_end_);
}

std::string_view Url::username() const {
    if (host_null_) return {};
    return std::string_view(buffer_).substr(scheme_end_ + 3, username_end_ - scheme_end_ - 3);
}

std::string_view Url::password() const {
    // Equal offsets mean no credentials, and a byte other than ":" is the "@" after a lone
    // username.
    if (host_null_ || username_end_ >= host_start_ || buffer_[username_end_] != ':') return {};
    return std::string_view(buffer_).substr(username_end_ + 1, host_start_ - username_end_ - 2);
}

std::string_view Url::hostname() const {
    // Needs no test for a null host, because both offsets are equal then.
    return std::string_view(buffer_).substr(host_start_, host_end_ - host_start_);
}

std::string_view Url::host() const {
    // Without a host, path_start_ can lie behind a "/." marker, and the slice would return that
    // marker.
    if (host_null_) return {};
    return std::string_view(buffer_).substr(host_start_, path_start_ - host_start_);
}

std::string_view Url::port() const {
    if (!port_) return {};
    return std::string_view(buffer_).substr(host_end_ + 1, path_start_ - host_end_ - 1);
}

std::string_view Url::pathname() const {
    return std::string_view(buffer_).substr(path_start_, path_end_ - path_start_);
}

std::string_view Url::search() const {
    // A length of 1 is a bare "?", which reads as empty here. query() tells it from a missing
    // query.
    if (query_end_ - path_end_ <= 1) return {};
    return std::string_view(buffer_).substr(path_end_, query_end_ - path_end_);
}

std::string_view Url::hash() const {
    if (buffer_.size() - query_end_ <= 1) return {};
    return std::string_view(buffer_).substr(query_end_);
}

bool Url::has_host() const {
    return !host_null_;
}
std::optional<std::uint16_t> Url::port_number() const {
    return port_;
}
bool Url::has_opaque_path() const {
    return opaque_path_;
}
bool Url::is_special() const {
    return static_cast<Scheme>(scheme_type_) != Scheme::NotSpecial;
}

std::optional<std::string_view> Url::query() const {
    if (!has_query_) return std::nullopt;
    return std::string_view(buffer_).substr(path_end_ + 1, query_end_ - path_end_ - 1);
}

std::optional<std::string_view> Url::fragment() const {
    if (!has_fragment_) return std::nullopt;
    return std::string_view(buffer_).substr(query_end_ + 1);
}

std::string Url::origin() const {
    switch (static_cast<Scheme>(scheme_type_)) {
        case Scheme::Http:
        case Scheme::Https:
        case Scheme::Ws:
        case Scheme::Wss:
        case Scheme::Ftp: {
            std::string out(protocol());
            out += "//";
            // host() includes the port, and default ports were never written, so they do not show
            // in the origin.
            out += host();
            return out;
        }
        case Scheme::NotSpecial:
            if (scheme() == "blob") {
                // Only an inner http or https URL passes its origin on. Such a URL takes the
                // branch above, so the recursion ends after one step.
                const auto inner = parse(pathname());
                if (inner && (static_cast<Scheme>(inner->scheme_type_) == Scheme::Http ||
                              static_cast<Scheme>(inner->scheme_type_) == Scheme::Https))
                    return inner->origin();
            }
            return "null";
        default:
            return "null";
    }
}

// Setters.

std::uint32_t Url::authority_end() const {
    // With a null host this is the place right after the ":", before a possible "/." marker, which
    // belongs to neither authority nor path.
    return host_null_ ? scheme_end_ + 1 : path_start_;
}

// Guards the username, password and port setters. Without a host name there is nothing these could
// be attached to in the string.
bool Url::cannot_have_credentials_or_port() const {
    return host_null_ || host_start_ == host_end_ ||
           static_cast<Scheme>(scheme_type_) == Scheme::File;
}

Url::Parts Url::parts() const {
    Parts parts;
    parts.scheme = scheme();
    // Leaves the host unset for a null host, so that assign can tell it from an empty one and omit
    // the "//".
    if (!host_null_) {
        parts.username = username();
        parts.password = password();
        parts.host = hostname();
    }
    parts.port = port_;
    parts.path = pathname();
    parts.query = query();
    parts.fragment = fragment();
    return parts;
}

void Url::assign(const Parts& parts) {
    // Built apart from buffer_, since parts that came from parts() may still refer to its text.
    std::string out;
    out.reserve(buffer_.size() + 16);
    out.append(parts.scheme);
    scheme_end_ = static_cast<std::uint32_t>(out.size());
    scheme_type_ = static_cast<std::uint8_t>(classify(parts.scheme));
    out += ':';
    auto here = [&] { return static_cast<std::uint32_t>(out.size()); };
    host_null_ = !parts.host.has_value();
    if (parts.host) {
        out += "//";
        out.append(parts.username);
        username_end_ = here();
        // A password alone is possible and gives ":pw@", so the "@" below depends on either of the
        // two.
        if (!parts.password.empty()) {
            out += ':';
            out.append(parts.password);
        }
        if (!parts.username.empty() || !parts.password.empty()) out += '@';
        host_start_ = here();
        out.append(*parts.host);
        host_end_ = here();
        port_ = parts.port;
        if (port_) {
            out += ':';
            detail::append_decimal(out, *port_);
        }
    } else {
        username_end_ = host_start_ = host_end_ = here();
        // A URL with a null host cannot carry a port, whatever the parts say.
        port_.reset();
        // The same marker as in finish. Here it is written before path_start_ is taken, so no
        // offset has to move.
        if (!opaque_path_ && parts.path.size() >= 2 && parts.path[0] == '/' && parts.path[1] == '/')
            out += "/.";
    }
    path_start_ = here();
    out.append(parts.path);
    path_end_ = here();
    has_query_ = parts.query.has_value();
    if (parts.query) {
        out += '?';
        out.append(*parts.query);
    }
    query_end_ = here();
    has_fragment_ = parts.fragment.has_value();
    if (parts.fragment) {
        out += '#';
        out.append(*parts.fragment);
    }
    // Replaced last, after every part has been copied.
    buffer_ = std::move(out);
}

bool Url::set_href(std::string_view input) {
    // Parses into a separate object, so a refused input leaves this URL as it was.
    auto parsed = parse(input);
    if (!parsed) return false;
    *this = std::move(*parsed);
    return true;
}

void Url::set_protocol(std::string_view input) {
    std::string storage;
    std::string text(without_tabs_and_newlines(input, storage));
    // The added ":" lets "https" and "https:" both work, and text after the first ":" is ignored.
    // It also ends the loop below and makes text[0] valid for an empty input.
    text += ':';
    if (!is_alpha(text[0])) return;
    std::size_t q = 1;
    while (q < text.size() && is_scheme_char(text[q]))
        ++q;
    if (text[q] != ':') return;
    const std::string scheme = base::ascii_lower(std::string_view(text).substr(0, q));
    const Scheme next = classify(scheme);
    const Scheme now = static_cast<Scheme>(scheme_type_);
    // Special and non-special URLs differ in how host and path are parsed, so a change across that
    // border is ignored.
    if ((now == Scheme::NotSpecial) != (next == Scheme::NotSpecial)) return;
    const bool credentials = !username().empty() || !password().empty();
    // A file URL has no room for credentials or a port, so the change is refused instead of
    // dropping them.
    if ((credentials || port_) && next == Scheme::File) return;
    // An empty host is valid for file but not for the other special schemes.
    if (now == Scheme::File && !host_null_ && host_start_ == host_end_) return;
    Parts updated = parts();
    updated.scheme = scheme;
    if (port_ && port_ == default_port_of(next)) updated.port.reset();
    assign(updated);
}

void Url::set_username(std::string_view input) {
    if (cannot_have_credentials_or_port()) return;
    // Tabs and newlines are not removed here but encoded, so a tab becomes "%09". The string must
    // live until assign returns.
    const std::string encoded = percent_encode(input, EncodeSet::Userinfo);
    Parts updated = parts();
    updated.username = encoded;
    assign(updated);
}

void Url::set_password(std::string_view input) {
    if (cannot_have_credentials_or_port()) return;
    const std::string encoded = percent_encode(input, EncodeSet::Userinfo);
    Parts updated = parts();
    // An empty input removes the password, since assign then writes no ":".
    updated.password = encoded;
    assign(updated);
}

void Url::set_host(std::string_view input) {
    set_host_with(input, false);
}
void Url::set_hostname(std::string_view input) {
    set_host_with(input, true);
}

// The host and hostname states with a state override.
void Url::set_host_with(std::string_view input, bool hostname_only) {
    // An opaque path has no host in front of it, and adding one would change what the path means.
    if (opaque_path_) return;
    std::string storage;
    const std::string_view text = without_tabs_and_newlines(input, storage);
    const Scheme scheme = static_cast<Scheme>(scheme_type_);
    std::string host;
    Parts updated = parts();
    if (scheme == Scheme::File) {
        const std::string_view name = text.substr(0, text.find_first_of("/\\?#"));
        if (!name.empty()) {
            if (!detail::parse_host(name, false, host)) return;
            if (host == "localhost") host.clear();
        }
        // An empty name is fine for file and clears the host, which is also how "localhost" ends
        // up.
        updated.host = host;
        assign(updated);
        return;
    }
    const bool special = scheme != Scheme::NotSpecial;
    bool inside_brackets = false;
    std::size_t q = 0;
    // Finds the end of the host. A ":" between brackets does not count, so "[::1]:80" is split
    // before ":80".
    for (; q < text.size(); ++q) {
        const char c = text[q];
        if ((c == ':' && !inside_brackets) || c == '/' || c == '?' || c == '#' ||
            (special && c == '\\'))
            break;
        if (c == '[') inside_brackets = true;
        if (c == ']') inside_brackets = false;
    }
    const std::string_view name = text.substr(0, q);
    if (q < text.size() && text[q] == ':') {
        // The hostname setter does not accept a port, and "h:80" changes nothing, not even the
        // host.
        if (name.empty() || hostname_only) return;
        if (!detail::parse_host(name, !special, host)) return;
        updated.host = host;
        // The port state with an override: digits up to the first other code point. The host
        // stays set when the port is missing or out of range.
        std::size_t digits_end = 0;
        // For "h:80x" the digits count and the rest is ignored. Without a usable port, updated
        // keeps the one the URL already had.
        if (const auto value = leading_port(text.substr(q + 1), digits_end))
            updated.port = port_unless_default(*value, scheme);
        assign(updated);
        return;
    }
    // An empty host is refused for special URLs, and for others as long as credentials or a port
    // would be left without a host.
    if (name.empty() && (special || !username().empty() || !password().empty() || port_)) return;
    if (!detail::parse_host(name, !special, host)) return;
    updated.host = host;
    assign(updated);
}

void Url::set_port(std::string_view input) {
    if (cannot_have_credentials_or_port()) return;
    Parts updated = parts();
    // Empty input removes the port, whereas input without leading digits is ignored below.
    if (input.empty()) {
        updated.port.reset();
        assign(updated);
        return;
    }
    std::string storage;
    std::size_t digits_end = 0;
    // "8080abc" sets 8080, since digits_end is not checked here.
    const auto value = leading_port(without_tabs_and_newlines(input, storage), digits_end);
    if (!value) return;
    updated.port = port_unless_default(*value, static_cast<Scheme>(scheme_type_));
    assign(updated);
}

void Url::set_pathname(std::string_view input) {
    if (opaque_path_) return;
    std::string storage;
    const std::string_view text = without_tabs_and_newlines(input, storage);
    const Scheme scheme = static_cast<Scheme>(scheme_type_);
    std::string path;
    path.reserve(text.size() + 1);
    // The path start state with an override, then the path state.
    const char first = text.empty() ? '\0' : text[0];
    if (scheme != Scheme::NotSpecial) {
        // Writes to a string of its own, hence the start of 0. An empty input still gives "/" for
        // a special URL.
        write_path(path, 0, scheme, text, first == '/' || first == '\\' ? 1 : 0, true);
    } else if (!text.empty()) {
        write_path(path, 0, scheme, text, first == '/' ? 1 : 0, true);
    } else if (host_null_) {
        // Without a host the path becomes "/". With one, an empty path is allowed and path stays
        // empty.
        path = "/";
    }
    Parts updated = parts();
    updated.path = path;
    assign(updated);
}

void Url::set_search(std::string_view input) {
    // The old query is part of this copy and is replaced below, while the fragment behind it is
    // carried over.
    Parts updated = parts();
    std::string encoded;
    // encoded holds the text that the query views, so it is declared outside the call and outlives
    // assign.
    updated.query = setter_component(
        input, '?', is_special() ? EncodeSet::SpecialQuery : EncodeSet::Query, encoded);
    assign(updated);
}

void Url::set_hash(std::string_view input) {
    Parts updated = parts();
    std::string encoded;
    // An empty input removes the fragment together with its "#", while "#" alone leaves an empty
    // one.
    updated.fragment = setter_component(input, '#', EncodeSet::Fragment, encoded);
    assign(updated);
}

}  // namespace url

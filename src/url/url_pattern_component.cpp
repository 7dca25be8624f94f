/*
 * Compiles one component's pattern string into either a plain text comparison or a std::regex,
 * then answers match queries with whichever was chosen. compile() parses the string into parts and
 * takes the plain route when the parts have that shape; otherwise it generates ECMAScript source,
 * translates it and builds the matcher. matches() and exec() branch on the kind stored there. For
 * the regex kind names_, captures_ and empty_means_unmatched_ run in parallel, one entry per group
 * in pattern order, and must stay aligned.
 */
#include "url/url_pattern_component.h"

#include "base/text.h"
#include "url/url_pattern_canon.h"
#include "url/url_pattern_regexp.h"
#include "url/url_pattern_text.h"

namespace url::pattern {
namespace {

// std::regex's backtracking matcher, needed for backreferences only, recurses once per step of
// the subject; longer subjects do not match rather than exhaust the stack.
constexpr std::size_t MAX_BACKTRACKING_SUBJECT = 4096;

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// A modifier rules out the plain route: "{ab}?" is fixed text too, but it also matches the empty
// subject.
bool is_plain(const Part& part, PartType type) {
    return part.type == type && part.modifier == Modifier::None;
}

}  // namespace

base::Result<Component> Component::compile(std::string_view input, Encoder encode,
                                           const Options& options) {
    auto parts = parse_pattern_string(decode_utf8(input), options, encode);
    if (!parts) return std::unexpected(parts.error());
    Component c;
    c.ignore_case_ = options.ignore_case;
    c.pattern_string_ = generate_pattern_string(*parts, options);
    for (const Part& part : *parts) {
        if (part.type == PartType::Regexp) c.has_regexp_groups_ = true;
        if (part.type != PartType::FixedText) c.names_.push_back(part.name);
    }

    // Fast kinds: [fixed], or [fixed] "*" [fixed] with the wildcard's prefix and suffix folded
    // into the fixed texts around it.
    const std::vector<Part>& p = *parts;
    std::size_t i = 0;
    std::string head, tail;
    if (i < p.size() && is_plain(p[i], PartType::FixedText)) head = p[i++].value;
    bool wildcard = false;
    if (i < p.size() && is_plain(p[i], PartType::FullWildcard)) {
        head += p[i].prefix;
        tail = p[i].suffix;
        wildcard = true;
        ++i;
        if (i < p.size() && is_plain(p[i], PartType::FixedText)) tail += p[i++].value;
    }
    // A part left over, as in "a*b*c", sends the pattern to std::regex. So does non-ASCII text
    // when case is ignored, because equal() folds ASCII letters only. An empty pattern ends here
    // as Exact with an empty head_, which matches just the empty subject.
    if (i == p.size() && (!c.ignore_case_ || (is_ascii(head) && is_ascii(tail)))) {
        c.kind_ = wildcard ? Kind::Wildcard : Kind::Exact;
        c.head_ = std::move(head);
        c.tail_ = std::move(tail);
        return c;
    }

    const GeneratedRegexp generated = generate_regexp(p, options);
    auto translated = translate_regexp(generated.source, c.ignore_case_);
    if (!translated) return base::fail(translated.error().message);
    // Unnamed groups come only from parts: the tokenizer admits no plain "(" inside a regexp.
    if (translated->plain_groups.size() != c.names_.size()) {
        return base::fail("invalid regular expression: unexpected groups");
    }
    c.kind_ = Kind::Regexp;
    // Capture numbers can skip: for "((?<x>a)):id" the two parts own captures 1 and 3, since the
    // named group inside takes 2.
    c.captures_ = std::move(translated->plain_groups);
    for (const Part& part : p) {
        if (part.type == PartType::FixedText) continue;
        // Without a prefix or suffix the generated form is "(value)?", whose one iteration can be
        // empty. With either of them an empty capture belongs to a group that did take part.
        c.empty_means_unmatched_.push_back(part.modifier == Modifier::Optional &&
                                           part.prefix.empty() && part.suffix.empty());
    }
    c.backtracking_ = translated->has_backreference;
    auto flags = std::regex::ECMAScript;
    if (c.ignore_case_) flags |= std::regex::icase;
    // The polynomial (breadth-first) matcher keeps the stack flat whatever the subject's length.
    if (!c.backtracking_) flags |= std::regex_constants::__polynomial;
    try {
        // imbue() drops a compiled expression, so it must come before assign(). The classic locale
        // keeps matching independent of the process's global locale.
        c.regex_.imbue(std::locale::classic());
        c.regex_.assign(translated->source, flags);
    } catch (const std::regex_error& e) {
        return base::fail(std::string("unsupported regular expression: ") + e.what());
    }
    return c;
}

bool Component::equal(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    if (!ignore_case_) return a == b;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (base::ascii_lower(a[i]) != base::ascii_lower(b[i])) return false;
    }
    return true;
}

bool Component::wildcard_middle(std::string_view subject, std::string_view& middle) const {
    // Rejects overlap as well as short subjects: head "ab" and tail "bc" need four bytes, so "abc"
    // fails. The subtractions below would wrap around without this test.
    if (subject.size() < head_.size() + tail_.size()) return false;
    if (!equal(subject.substr(0, head_.size()), head_)) return false;
    if (!equal(subject.substr(subject.size() - tail_.size()), tail_)) return false;
    middle = subject.substr(head_.size(), subject.size() - head_.size() - tail_.size());
    return true;
}

bool Component::matches(std::string_view subject) const {
    switch (kind_) {
        case Kind::Exact:
            return equal(subject, head_);
        case Kind::Wildcard: {
            std::string_view middle;
            return wildcard_middle(subject, middle);
        }
        case Kind::Regexp:
            break;
    }
    if (backtracking_ && subject.size() > MAX_BACKTRACKING_SUBJECT) return false;
    // Running the matcher can throw as well as building it; such a subject counts as not matching.
    try {
        return std::regex_match(subject.data(), subject.data() + subject.size(), regex_);
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<Groups> Component::exec(std::string_view subject) const {
    Groups groups;
    switch (kind_) {
        case Kind::Exact:
            if (!equal(subject, head_)) return std::nullopt;
            return groups;
        case Kind::Wildcard: {
            std::string_view middle;
            if (!wildcard_middle(subject, middle)) return std::nullopt;
            // The Wildcard kind has exactly one part that is not fixed text, so names_ holds one
            // entry.
            groups.emplace_back(names_.front(), std::string(middle));
            return groups;
        }
        case Kind::Regexp:
            break;
    }
    if (backtracking_ && subject.size() > MAX_BACKTRACKING_SUBJECT) return std::nullopt;
    std::cmatch m;
    try {
        if (!std::regex_match(subject.data(), subject.data() + subject.size(), m, regex_)) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    groups.reserve(names_.size());
    for (std::size_t i = 0; i < names_.size(); ++i) {
        const auto& sub = m[captures_[i]];
        std::optional<std::string> value;
        // A group that took no part is reported as nullopt, a present but empty one as an empty
        // string. The text is copied, so the result does not depend on the subject's lifetime.
        if (sub.matched && !(empty_means_unmatched_[i] && sub.length() == 0)) value = sub.str();
        groups.emplace_back(names_[i], std::move(value));
    }
    return groups;
}

bool Component::matches_special_scheme() const {
    for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
        if (matches(scheme)) return true;
    }
    return false;
}

}  // namespace url::pattern

/*
 * Turns a pattern string into tokens, the tokens into parts, and the parts back into regular
 * expression source or a normalized pattern string. Tokenizer walks the input and closes the list
 * with an End token, on which PatternParser relies to stay within bounds. PatternParser gathers
 * literal text in pending_ and flushes it through the encoder before a group is added, so parts
 * keep the order of the input. The generators need the options used for parsing, since wildcard
 * parts store no expression of their own. A Tokenizer or PatternParser serves one run(), which
 * moves its result out.
 */
#include "url/url_pattern_parser.h"

#include "url/url_pattern_text.h"

namespace url::pattern {
namespace {

// ---- tokenizer ------------------------------------------------------------------------------

class Tokenizer {
  public:
    Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

    base::Result<std::vector<Token>> run() {
        // index_ is the start of the current token and next_index_ the position after the last
        // code point read. The loop does not advance index_ itself; add() does, so each branch
        // must end in a token or an error.
        while (index_ < input_.size()) {
            seek_and_get_next(index_);
            if (code_point_ == U'*') {
                add_default(TokenType::Asterisk);
            } else if (code_point_ == U'+' || code_point_ == U'?') {
                add_default(TokenType::OtherModifier);
            } else if (code_point_ == U'\\') {
                // get_next() has no bounds check, so a final backslash has to be caught before the
                // escaped character is read. Under the lenient policy error() has already moved
                // index_ to the end, and the loop stops.
                if (index_ == input_.size() - 1) {
                    if (!error(next_index_, index_, "a backslash ends the pattern")) return err();
                    continue;
                }
                const std::size_t escaped_index = next_index_;
                get_next();
                add_default(TokenType::EscapedChar, next_index_, escaped_index);
            } else if (code_point_ == U'{') {
                add_default(TokenType::Open);
            } else if (code_point_ == U'}') {
                add_default(TokenType::Close);
            } else if (code_point_ == U':') {
                if (!name()) return err();
            } else if (code_point_ == U'(') {
                if (!regexp()) return err();
            } else {
                add_default(TokenType::Char);
            }
        }
        add(TokenType::End, index_, index_, 0);
        return std::move(tokens_);
    }

  private:
    // Called with ":" just read. For ":id/" start is 1 and position stops at 3, so the value is
    // "id" and "/" is left for the next token. True means that scanning can go on, which includes
    // a lenient InvalidChar token.
    bool name() {
        std::size_t position = next_index_;
        const std::size_t start = position;
        while (position < input_.size()) {
            seek_and_get_next(position);
            if (!is_name_code_point(code_point_, position == start)) break;
            position = next_index_;
        }
        // No name code point followed, or ":" was last. Under the lenient policy the token covers
        // ":" alone and scanning resumes right after it.
        if (position <= start) return error(start, index_, "a name is missing after \":\"");
        add_default(TokenType::Name, position, start);
        return true;
    }

    // Finds the matching ")" by counting depth, which starts at 1 for the "(" already read. For
    // "(\d+)" start is 1 and position ends at 5, so length is 5 - 1 - 1 = 3 and the value is
    // "\d+".
    bool regexp() {
        std::size_t depth = 1;
        std::size_t position = next_index_;
        const std::size_t start = position;
        while (position < input_.size()) {
            seek_and_get_next(position);
            if (code_point_ > 0x7F) {
                return error(start, index_,
                             "a regular expression group holds a non-ASCII character");
            }
            // generate_regexp() puts the value right after its own "(", so a leading "?" would
            // turn the capture into another kind of group and upset the group count.
            if (position == start && code_point_ == U'?') {
                return error(start, index_, "a regular expression group starts with \"?\"");
            }
            // The escaped character is skipped along with the backslash, so "\)" does not close
            // the group and "\(" does not open one.
            if (code_point_ == U'\\') {
                if (position == input_.size() - 1) {
                    return error(start, index_, "a backslash ends a regular expression group");
                }
                get_next();
                if (code_point_ > 0x7F) {
                    return error(start, index_,
                                 "a regular expression group holds a non-ASCII character");
                }
                position = next_index_;
                continue;
            }
            if (code_point_ == U')') {
                if (--depth == 0) {
                    position = next_index_;
                    break;
                }
            } else if (code_point_ == U'(') {
                // Inner groups must not be unnamed captures, because Component pairs one plain
                // capture with each part that is not fixed text. Character classes are not
                // recognised here, so a "(" inside brackets is held to the same rule.
                ++depth;
                if (position == input_.size() - 1) {
                    return error(start, index_, "an unclosed regular expression group");
                }
                const std::size_t temporary = next_index_;
                get_next();
                if (code_point_ != U'?') {
                    return error(
                        start, index_,
                        "a group inside a regular expression group must start with \"(?\"");
                }
                next_index_ = temporary;
            }
            position = next_index_;
        }
        if (depth != 0) return error(start, index_, "an unclosed regular expression group");
        const std::size_t length = position - start - 1;
        if (length == 0) return error(start, index_, "an empty regular expression group");
        add(TokenType::Regexp, position, start, length);
        return true;
    }

    // No bounds check: callers make sure that next_index_ is below the input size.
    void get_next() { code_point_ = input_[next_index_++]; }
    void seek_and_get_next(std::size_t at) {
        next_index_ = at;
        get_next();
    }

    void add(TokenType type, std::size_t next_position, std::size_t value_position,
             std::size_t value_length) {
        tokens_.push_back(
            Token{type, index_, encode_utf8(input_.substr(value_position, value_length))});
        // The only place where index_ moves, so a token's index is taken before this line and its
        // end becomes the next token's start.
        index_ = next_position;
    }
    void add_default(TokenType type, std::size_t next_position, std::size_t value_position) {
        add(type, next_position, value_position, next_position - value_position);
    }
    void add_default(TokenType type) { add_default(type, next_index_, index_); }

    // Strict: records the failure and answers false. Lenient: an invalid-char token instead.
    bool error(std::size_t next_position, std::size_t value_position, const char* what) {
        if (policy_ == TokenizePolicy::Strict) {
            error_ = std::string(what) + " at " + std::to_string(index_);
            return false;
        }
        add_default(TokenType::InvalidChar, next_position, value_position);
        return true;
    }
    std::unexpected<std::string> err() { return base::fail("invalid pattern: " + error_); }

    std::u32string_view input_;
    TokenizePolicy policy_;
    std::vector<Token> tokens_;
    std::size_t index_ = 0, next_index_ = 0;
    char32_t code_point_ = 0;
    std::string error_;
};

// ---- pattern parser -------------------------------------------------------------------------

class PatternParser {
  public:
    // options is held by reference and must outlive the parser. The segment wildcard's text is
    // built once, for the comparison in add_part().
    PatternParser(std::vector<Token> tokens, const Options& options, Encoder encode)
        : tokens_(std::move(tokens)),
          encode_(encode),
          options_(options),
          segment_wildcard_(segment_wildcard_regexp(options)) {}

    // An iteration handles one group, one literal character or one braced section. A Char is taken
    // first because it may turn out to be the prefix of the group behind it.
    base::Result<std::vector<Part>> run() {
        while (index_ < tokens_.size()) {
            const Token* char_token = try_consume(TokenType::Char);
            const Token* name_token = try_consume(TokenType::Name);
            const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
            if (name_token || regexp_or_wildcard) {
                std::string prefix = char_token ? char_token->value : std::string();
                // Just the component's own prefix character belongs to the group: in a pathname
                // "/:id?" makes the slash optional too, while in "a:id?" the "a" is ordinary text
                // in front.
                if (!prefix.empty() && prefix != options_.prefix) {
                    pending_ += prefix;
                    prefix.clear();
                }
                if (auto s = flush_pending(); !s) return std::unexpected(s.error());
                const Token* modifier = try_consume_modifier();
                if (auto s = add_part(prefix, name_token, regexp_or_wildcard, "", modifier); !s) {
                    return std::unexpected(s.error());
                }
                continue;
            }
            // An escaped character is text and does not become a prefix, so "\/:id" keeps its
            // slash outside the group.
            const Token* fixed = char_token ? char_token : try_consume(TokenType::EscapedChar);
            if (fixed) {
                pending_ += fixed->value;
                continue;
            }
            if (try_consume(TokenType::Open)) {
                // Inside braces the text before the group is its prefix and the text after it its
                // suffix: "{/:id.json}?" gives prefix "/", name "id" and suffix ".json", which
                // come or go together. Braces do not nest, since another "{" is not the "}"
                // expected below.
                std::string prefix = consume_text();
                name_token = try_consume(TokenType::Name);
                regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
                std::string suffix = consume_text();
                if (!try_consume(TokenType::Close)) return unexpected_token("\"}\"");
                const Token* modifier = try_consume_modifier();
                if (auto s = add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier);
                    !s) {
                    return std::unexpected(s.error());
                }
                continue;
            }
            // Nothing else fits, so the text so far is final and End must follow. A stray "}" or a
            // modifier without a group fails here. Consuming End ends the loop.
            if (auto s = flush_pending(); !s) return std::unexpected(s.error());
            if (!try_consume(TokenType::End)) return unexpected_token("the end");
        }
        return std::move(parts_);
    }

  private:
    const Token* try_consume(TokenType type) {
        if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
        return &tokens_[index_++];
    }
    const Token* try_consume_modifier() {
        const Token* token = try_consume(TokenType::OtherModifier);
        return token ? token : try_consume(TokenType::Asterisk);
    }
    // After a name "*" is left for the modifier: ":id*" repeats the group, while "**" is a
    // wildcard with a "*" modifier.
    const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
        const Token* token = try_consume(TokenType::Regexp);
        if (!name_token && !token) token = try_consume(TokenType::Asterisk);
        return token;
    }
    std::string consume_text() {
        std::string result;
        for (;;) {
            const Token* token = try_consume(TokenType::Char);
            if (!token) token = try_consume(TokenType::EscapedChar);
            if (!token) return result;
            result += token->value;
        }
    }
    std::unexpected<std::string> unexpected_token(const char* wanted) const {
        // index_ is in range, because End is still unconsumed whenever this is called.
        const Token& token = tokens_[index_];
        return base::fail("invalid pattern: expected " + std::string(wanted) + " at " +
                          std::to_string(token.index));
    }

    // The encoder sees a whole run of text at once, not single characters. Empty text adds no
    // part, so an empty pattern yields an empty list.
    base::Status flush_pending() {
        if (pending_.empty()) return {};
        auto encoded = encode_(pending_);
        if (!encoded) return std::unexpected(encoded.error());
        pending_.clear();
        Part part;
        part.value = std::move(*encoded);
        parts_.push_back(std::move(part));
        return {};
    }

    base::Status add_part(const std::string& prefix, const Token* name_token,
                          const Token* regexp_or_wildcard, const std::string& suffix,
                          const Token* modifier_token) {
        Modifier modifier = Modifier::None;
        if (modifier_token) {
            const std::string& v = modifier_token->value;
            modifier = v == "?"   ? Modifier::Optional
                       : v == "*" ? Modifier::ZeroOrMore
                                  : Modifier::OneOrMore;
        }
        // Braces without a group or modifier only delimit text, which joins its neighbours:
        // "a{b}c" becomes the single text "abc". The suffix is empty in such a call, because the
        // first consume_text() has taken the whole text.
        if (!name_token && !regexp_or_wildcard && modifier == Modifier::None) {
            pending_ += prefix;
            return {};
        }
        if (auto s = flush_pending(); !s) return s;
        if (!name_token && !regexp_or_wildcard) {
            if (prefix.empty()) return {};
            auto encoded = encode_(prefix);
            if (!encoded) return std::unexpected(encoded.error());
            Part part;
            part.value = std::move(*encoded);
            part.modifier = modifier;
            parts_.push_back(std::move(part));
            return {};
        }
        std::string regexp_value;
        if (!regexp_or_wildcard) {
            regexp_value = segment_wildcard_;
        } else if (regexp_or_wildcard->type == TokenType::Asterisk) {
            regexp_value = FULL_WILDCARD_REGEXP;
        } else {
            regexp_value = regexp_or_wildcard->value;
        }
        Part part;
        part.type = PartType::Regexp;
        part.modifier = modifier;
        // Wildcards are recognised by their text, so "(.*)" and "*" give the same part type, and
        // so do ":id" and ":id([^\/]+?)" in a pathname. The value is cleared because the
        // generators rebuild it from the type and the options.
        if (regexp_value == segment_wildcard_) {
            part.type = PartType::SegmentWildcard;
            regexp_value.clear();
        } else if (regexp_value == FULL_WILDCARD_REGEXP) {
            part.type = PartType::FullWildcard;
            regexp_value.clear();
        }
        part.value = std::move(regexp_value);
        if (name_token) {
            part.name = name_token->value;
        } else {
            part.name = std::to_string(next_numeric_name_++);
        }
        for (const Part& existing : parts_) {
            if (existing.name == part.name) {
                return base::fail("invalid pattern: duplicate group name \"" + part.name + "\"");
            }
        }
        auto encoded_prefix = encode_(prefix);
        if (!encoded_prefix) return std::unexpected(encoded_prefix.error());
        auto encoded_suffix = encode_(suffix);
        if (!encoded_suffix) return std::unexpected(encoded_suffix.error());
        part.prefix = std::move(*encoded_prefix);
        part.suffix = std::move(*encoded_suffix);
        parts_.push_back(std::move(part));
        return {};
    }

    std::vector<Token> tokens_;
    Encoder encode_;
    const Options& options_;
    std::string segment_wildcard_;
    std::vector<Part> parts_;
    std::string pending_;
    std::size_t index_ = 0;
    unsigned next_numeric_name_ = 0;
};

std::string_view modifier_text(Modifier modifier) {
    switch (modifier) {
        case Modifier::Optional:
            return "?";
        case Modifier::ZeroOrMore:
            return "*";
        case Modifier::OneOrMore:
            return "+";
        case Modifier::None:
            break;
    }
    return "";
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

base::Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy) {
    return Tokenizer(input, policy).run();
}

base::Result<std::vector<Part>> parse_pattern_string(std::u32string_view input,
                                                     const Options& options, Encoder encode) {
    auto tokens = tokenize(input, TokenizePolicy::Strict);
    if (!tokens) return std::unexpected(tokens.error());
    return PatternParser(std::move(*tokens), options, encode).run();
}

std::string segment_wildcard_regexp(const Options& options) {
    // Delimiter "/" gives "[^\/]+?". An empty delimiter gives "[^]+?", which translate_regexp()
    // reads as a run of arbitrary bytes.
    return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

std::string escape_regexp_string(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    // Working on bytes suits UTF-8: the escaped characters are ASCII and do not occur inside a
    // multi-byte sequence. Each of them is also an escape that translate_regexp() accepts.
    for (char c : input) {
        switch (c) {
            case '.':
            case '+':
            case '*':
            case '?':
            case '^':
            case '$':
            case '{':
            case '}':
            case '(':
            case ')':
            case '[':
            case ']':
            case '|':
            case '/':
            case '\\':
                out.push_back('\\');
                break;
            default:
                break;
        }
        out.push_back(c);
    }
    return out;
}

// Escapes the characters for which Tokenizer has a branch of its own; adding syntax there means
// adding it here.
std::string escape_pattern_string(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (char c : input) {
        switch (c) {
            case '+':
            case '*':
            case '?':
            case ':':
            case '{':
            case '}':
            case '(':
            case ')':
            case '\\':
                out.push_back('\\');
                break;
            default:
                break;
        }
        out.push_back(c);
    }
    return out;
}

GeneratedRegexp generate_regexp(const std::vector<Part>& parts, const Options& options) {
    GeneratedRegexp result;
    std::string& out = result.source;
    // The anchors make the expression cover the whole component. Each part that is not fixed text
    // adds exactly one plain "(" of its own, which Component relies on to pair captures with
    // names.
    out = "^";
    for (const Part& part : parts) {
        const std::string_view modifier = modifier_text(part.modifier);
        if (part.type == PartType::FixedText) {
            if (part.modifier == Modifier::None) {
                out += escape_regexp_string(part.value);
            } else {
                out += "(?:" + escape_regexp_string(part.value) + ")";
                out += modifier;
            }
            continue;
        }
        result.names.push_back(part.name);
        std::string value = part.value;
        if (part.type == PartType::SegmentWildcard) {
            value = segment_wildcard_regexp(options);
        } else if (part.type == PartType::FullWildcard) {
            value = FULL_WILDCARD_REGEXP;
        }
        if (part.prefix.empty() && part.suffix.empty()) {
            if (part.modifier == Modifier::None || part.modifier == Modifier::Optional) {
                out += "(" + value + ")";
                out += modifier;
            } else {
                // The capture encloses the repetition; "(v)+" would keep the last iteration alone.
                out += "((?:" + value + ")";
                out += modifier;
                out += ")";
            }
            continue;
        }
        const std::string prefix = escape_regexp_string(part.prefix);
        const std::string suffix = escape_regexp_string(part.suffix);
        if (part.modifier == Modifier::None || part.modifier == Modifier::Optional) {
            // Prefix and suffix are matched outside the capture and share the modifier, so an
            // absent group takes them with it.
            out += "(?:" + prefix + "(" + value + ")" + suffix + ")";
            out += modifier;
            continue;
        }
        // The separator between repetitions is suffix plus prefix. For the pathname "/:path+",
        // with v for the segment expression, this gives "(?:\/((?:v)(?:\/(?:v))*))", and "/a/b"
        // captures "a/b". The first round is required, which serves "+"; for "*" the whole becomes
        // optional.
        out += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" +
               suffix + ")";
        if (part.modifier == Modifier::ZeroOrMore) out += "?";
    }
    out += "$";
    return result;
}

std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Part& part = parts[i];
        const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
        const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
        if (part.type == PartType::FixedText) {
            if (part.modifier == Modifier::None) {
                out += escape_pattern_string(part.value);
            } else {
                out += "{" + escape_pattern_string(part.value) + "}";
                out += modifier_text(part.modifier);
            }
            continue;
        }
        const bool custom_name = !is_ascii_digit(part.name.front());
        // A suffix, or a prefix other than the component's own, can be written in braces only.
        bool needs_grouping =
            !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
        // After a bare ":id" a following name character would extend the name, and a following "("
        // or "*" would be read as its expression or modifier. So ":id" before the text "x" is
        // written "{:id}x".
        if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
            part.modifier == Modifier::None && next && next->prefix.empty() &&
            next->suffix.empty()) {
            if (next->type == PartType::FixedText) {
                needs_grouping = is_name_code_point(first_code_point(next->value), false);
            } else {
                needs_grouping = is_ascii_digit(next->name.front());
            }
        }
        // The text "/" followed by a group without a prefix would be reparsed as a group with
        // prefix "/", so it is written "/{:id}".
        if (!needs_grouping && part.prefix.empty() && previous &&
            previous->type == PartType::FixedText && !previous->value.empty() &&
            !options.prefix.empty() && previous->value.back() == options.prefix.front()) {
            needs_grouping = true;
        }
        if (needs_grouping) out += "{";
        out += escape_pattern_string(part.prefix);
        if (custom_name) out += ":" + part.name;
        if (part.type == PartType::Regexp) {
            out += "(" + part.value + ")";
        } else if (part.type == PartType::SegmentWildcard && !custom_name) {
            out += "(" + segment_wildcard_regexp(options) + ")";
        } else if (part.type == PartType::FullWildcard) {
            // A "*" directly after a group without a modifier would become that group's modifier,
            // so "(.*)" is written there. After text, a modifier, "{" or a prefix it cannot be
            // misread.
            if (!custom_name &&
                (!previous || previous->type == PartType::FixedText ||
                 previous->modifier != Modifier::None || needs_grouping || !part.prefix.empty())) {
                out += "*";
            } else {
                out += "(";
                out += FULL_WILDCARD_REGEXP;
                out += ")";
            }
        }
        // The backslash ends the name: name "id" with suffix "x" is written "{:id\x}", where
        // "{:idx}" would name another group.
        if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
            is_name_code_point(first_code_point(part.suffix), false)) {
            out += "\\";
        }
        out += escape_pattern_string(part.suffix);
        if (needs_grouping) out += "}";
        out += modifier_text(part.modifier);
    }
    return out;
}

}  // namespace url::pattern

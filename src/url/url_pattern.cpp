/*
 * Turns URL pattern text or a set of component patterns into eight compiled matchers and runs them
 * against URLs. A constructor string is split by a state machine over pattern tokens, giving an
 * init whose unset components mean "not written". That init is merged with an optional base, gaps
 * become "*", and each component is compiled with its own encoder and options. Matching inputs
 * take a parallel path: strings go through the URL parser, while dictionaries go through the same
 * merging step in its URL mode, which canonicalizes values instead of keeping pattern text.
 * Matching and group extraction dereference the compiled state, so they need a pattern that came
 * from create.
 */
#include "url/url_pattern.h"

#include <array>

#include "url/url_pattern_canon.h"
#include "url/url_pattern_component.h"
#include "url/url_pattern_parser.h"
#include "url/url_pattern_text.h"

namespace url {

using pattern::Component;
using pattern::Token;
using pattern::TokenType;

namespace {

// ---- constructor strings ---------------------------------------------------------------------

class ConstructorStringParser {
  public:
    // The input is decoded to code points because token positions are used as offsets into input_.
    // Decoding also makes a copy, so the caller's view need not outlive the constructor.
    explicit ConstructorStringParser(std::string_view input)
        : input_(pattern::decode_utf8(input)) {}

    // Walks the tokens once, apart from rewinds, and cuts the text at component boundaries. Call
    // it once per parser: it advances the member state and moves result_ out at the end.
    base::Result<UrlPatternInit> run() {
        auto tokens = pattern::tokenize(input_, pattern::TokenizePolicy::Lenient);
        if (!tokens) return std::unexpected(tokens.error());
        tokens_ = std::move(*tokens);
        while (index_ < tokens_.size()) {
            // One token is consumed per turn by default. change_state() and rewind() place index_
            // themselves and set this to 0, so the addition at the end of the turn does not skip
            // the token they landed on.
            increment_ = 1;
            // The end is tested before the group depth, so an unclosed "{" cannot hide it from the
            // loop.
            if (tokens_[index_].type == TokenType::End) {
                if (state_ == State::Init) {
                    rewind();
                    if (is_hash_prefix()) {
                        change_state(State::Hash, 1);
                    } else if (is_search_prefix()) {
                        change_state(State::Search, 1);
                    } else {
                        change_state(State::Pathname, 0);
                    }
                    index_ += increment_;
                    continue;
                }
                if (state_ == State::Authority) {
                    rewind_and_set_state(State::Hostname);
                    index_ += increment_;
                    continue;
                }
                change_state(State::Done, 0);
                break;
            }
            // Component boundaries never lie inside "{ ... }".
            if (tokens_[index_].type == TokenType::Open) {
                ++group_depth_;
                index_ += increment_;
                continue;
            }
            if (group_depth_ > 0) {
                if (tokens_[index_].type == TokenType::Close) {
                    // The closing token goes on to step() instead of being skipped. It has its own
                    // token type, so it is not mistaken for a delimiter character there.
                    --group_depth_;
                } else {
                    index_ += increment_;
                    continue;
                }
            }
            if (auto s = step(); !s) return std::unexpected(s.error());
            index_ += increment_;
        }
        // A pattern that names a host but no port means the default port.
        if (result_.hostname && !result_.port) result_.port = "";
        return std::move(result_);
    }

  private:
    // Init and Authority are look-ahead states: they scan until they know what the text is, then
    // rewind so that another state reads it. The states from Protocol to Hash, Authority aside,
    // each fill one member of the result.
    enum class State : std::uint8_t {
        Init,
        Protocol,
        Authority,
        Username,
        Password,
        Hostname,
        Port,
        Pathname,
        Search,
        Hash,
        Done,
    };

    // Handles one token outside any group. A token that is no boundary for the current state
    // changes nothing, and run() moves past it. The only failure is a protocol that does not
    // compile.
    base::Status step() {
        switch (state_) {
            case State::Init:
                // Finding ":" proves that there is a protocol. The rewind makes the Protocol state
                // read up to that same ":" again, and it then stores the text.
                if (is_protocol_suffix()) rewind_and_set_state(State::Protocol);
                break;
            case State::Protocol:
                if (is_protocol_suffix()) {
                    // The protocol decides whether an authority and a "/" path follow.
                    auto protocol =
                        Component::compile(component_string(), pattern::canonicalize_protocol,
                                           pattern::DEFAULT_OPTIONS);
                    if (!protocol) return base::fail("protocol: " + protocol.error());
                    // Kept in a member because change_state() needs it later to choose the path
                    // for a URL that names none.
                    protocol_is_special_ = protocol->matches_special_scheme();
                    State next = State::Pathname;
                    std::size_t skip = 1;
                    if (next_is_authority_slashes()) {
                        next = State::Authority;
                        // Skips ":" and both slashes. Without the slashes a special scheme still
                        // has an authority, so "https:example.com" skips just the ":", while
                        // "data:text" goes straight to the pathname.
                        skip = 3;
                    } else if (protocol_is_special_) {
                        next = State::Authority;
                    }
                    change_state(next, skip);
                }
                break;
            case State::Authority:
                if (is_char(index_, "@")) {
                    // An "@" shows that the text scanned so far was credentials. For
                    // "user:pw@host" the rewind lets Username stop at ":", Password at "@", and
                    // Hostname start after it.
                    rewind_and_set_state(State::Username);
                } else if (is_char(index_, "/") || is_search_prefix() || is_hash_prefix()) {
                    rewind_and_set_state(State::Hostname);
                }
                break;
            case State::Username:
                if (is_char(index_, ":")) {
                    change_state(State::Password, 1);
                } else if (is_char(index_, "@")) {
                    change_state(State::Hostname, 1);
                }
                break;
            case State::Password:
                if (is_char(index_, "@")) change_state(State::Hostname, 1);
                break;
            case State::Hostname:
                if (is_char(index_, "[")) {
                    // Colons inside brackets belong to the address. In "[::1]:80" the depth is 1
                    // at the first two colons and back to 0 at the third, which starts the port.
                    ++ipv6_depth_;
                } else if (is_char(index_, "]")) {
                    --ipv6_depth_;
                } else if (is_char(index_, ":") && ipv6_depth_ == 0) {
                    change_state(State::Port, 1);
                } else if (is_char(index_, "/")) {
                    // Skips nothing because the "/" is the first character of the pathname, unlike
                    // "?" and "#", which are dropped from their components.
                    change_state(State::Pathname, 0);
                } else if (is_search_prefix()) {
                    change_state(State::Search, 1);
                } else if (is_hash_prefix()) {
                    change_state(State::Hash, 1);
                }
                break;
            case State::Port:
                if (is_char(index_, "/")) {
                    change_state(State::Pathname, 0);
                } else if (is_search_prefix()) {
                    change_state(State::Search, 1);
                } else if (is_hash_prefix()) {
                    change_state(State::Hash, 1);
                }
                break;
            case State::Pathname:
                if (is_search_prefix()) {
                    change_state(State::Search, 1);
                } else if (is_hash_prefix()) {
                    change_state(State::Hash, 1);
                }
                break;
            case State::Search:
                if (is_hash_prefix()) change_state(State::Hash, 1);
                break;
            case State::Hash:
            case State::Done:
                break;
        }
        return {};
    }

    // Lets look-ahead run past the end by repeating the last token. It needs a non-empty token
    // list.
    const Token& safe_token(std::size_t i) const {
        return i < tokens_.size() ? tokens_[i] : tokens_.back();
    }
    // A character of the URL's own syntax, not of the pattern's.
    bool is_char(std::size_t i, std::string_view value) const {
        // The type test keeps pattern syntax apart from literal text of the same value. Escaped
        // characters count as delimiters too, and so do those the lenient tokenizer marks invalid
        // instead of rejecting.
        const Token& t = safe_token(i);
        return t.value == value && (t.type == TokenType::Char || t.type == TokenType::EscapedChar ||
                                    t.type == TokenType::InvalidChar);
    }
    // The ":" that opens a named group such as ":id" is part of a Name token, so it does not end a
    // protocol.
    bool is_protocol_suffix() const { return is_char(index_, ":"); }
    bool next_is_authority_slashes() const {
        return is_char(index_ + 1, "/") && is_char(index_ + 2, "/");
    }
    bool is_hash_prefix() const { return is_char(index_, "#"); }
    // Decides between the two meanings of "?". In "/foo?bar" it follows a plain character and
    // starts the search; in "/:id?" it follows a name and makes the group optional.
    bool is_search_prefix() const {
        if (is_char(index_, "?")) return true;
        if (tokens_[index_].value != "?") return false;
        // Besides being a search prefix, a leading "?" has no token before it, and index_ - 1
        // would wrap around.
        if (index_ == 0) return true;
        // "?" after a group is its modifier, elsewhere the start of the search.
        const TokenType previous = safe_token(index_ - 1).type;
        return previous != TokenType::Name && previous != TokenType::Regexp &&
               previous != TokenType::Close && previous != TokenType::Asterisk;
    }

    // Returns the pattern text from the component's first token up to, but not including, the
    // current one. component_start_ and index_ are token numbers, so they are first mapped to code
    // point offsets through Token::index.
    std::string component_string() const {
        const std::size_t start = safe_token(component_start_).index;
        const std::size_t end = tokens_[index_].index;
        return pattern::encode_utf8(std::u32string_view(input_).substr(start, end - start));
    }

    // Returns the slot a state fills, or null for Init, Authority and Done, whose text is not
    // stored.
    std::optional<std::string>* member(State state) {
        switch (state) {
            case State::Protocol:
                return &result_.protocol;
            case State::Username:
                return &result_.username;
            case State::Password:
                return &result_.password;
            case State::Hostname:
                return &result_.hostname;
            case State::Port:
                return &result_.port;
            case State::Pathname:
                return &result_.pathname;
            case State::Search:
                return &result_.search;
            case State::Hash:
                return &result_.hash;
            default:
                return nullptr;
        }
    }

    // Ends the current component, stores its text, fills in the components that were passed over
    // and starts the next one after skip tokens. Leaving Init fills in nothing, so a relative
    // pattern keeps its earlier components unset and can inherit them from a base.
    void change_state(State next, std::size_t skip) {
        // This must come before index_ and component_start_ move, since both delimit the text
        // being stored.
        if (auto* m = member(state_)) *m = component_string();
        if (state_ != State::Init && next != State::Done) {
            const bool before_host = state_ == State::Protocol || state_ == State::Authority ||
                                     state_ == State::Username || state_ == State::Password;
            const bool before_path =
                before_host || state_ == State::Hostname || state_ == State::Port;
            const bool before_search = before_path || state_ == State::Pathname;
            if (before_host &&
                (next == State::Port || next == State::Pathname || next == State::Search ||
                 next == State::Hash) &&
                !result_.hostname) {
                // A skipped component is set to empty because an unset one would later become "*".
                // "data:text" thus requires an empty hostname instead of accepting any.
                result_.hostname = "";
            }
            if (before_path && (next == State::Search || next == State::Hash) &&
                !result_.pathname) {
                result_.pathname = protocol_is_special_ ? "/" : "";
            }
            if (before_search && next == State::Hash && !result_.search) result_.search = "";
        }
        state_ = next;
        index_ += skip;
        component_start_ = index_;
        increment_ = 0;
    }
    void rewind() {
        index_ = component_start_;
        increment_ = 0;
    }
    // Unlike change_state(), this stores no text and fills in no defaults; it just has the same
    // tokens read again under another state.
    void rewind_and_set_state(State state) {
        rewind();
        state_ = state;
    }

    std::u32string input_;
    std::vector<Token> tokens_;
    // An unset member was not written in the string and may be inherited or become a wildcard; an
    // empty one was settled as empty.
    UrlPatternInit result_;
    // component_start_ and index_ count tokens, not characters.
    std::size_t component_start_ = 0, index_ = 0, increment_ = 1, group_depth_ = 0;
    // Signed because an unmatched "]" takes it below zero. A ":" starts the port only when the
    // depth is exactly 0.
    long ipv6_depth_ = 0;
    bool protocol_is_special_ = false;
    State state_ = State::Init;
};

// ---- dictionaries ----------------------------------------------------------------------------

enum class InitType : std::uint8_t { Pattern, Url };

// Pattern text may escape or group its first slash, so "\/a" and "{/a}?" count as absolute in a
// pattern. In a URL input only a plain leading "/" does.
bool is_absolute_pathname(std::string_view input, InitType type) {
    if (input.empty()) return false;
    if (input[0] == '/') return true;
    if (type == InitType::Url || input.size() < 2) return false;
    return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// "Process a URLPatternInit": a pattern's components as pattern text, or an input's as canonical
// URL components.
base::Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type) {
    const bool url = type == InitType::Url;
    UrlPatternInit result;
    if (url) {
        // URL mode starts with eight empty strings, so none is unset on return and subjects_of()
        // can dereference them unchecked. In pattern mode the gaps stay unset, and create() turns
        // them into "*".
        result.protocol = result.username = result.password = result.hostname = result.port =
            result.pathname = result.search = result.hash = std::string();
    }
    // Text from the base is literal. In a pattern it is escaped so that characters with a meaning
    // in pattern syntax match themselves.
    auto from_base = [&](std::string_view value) {
        return url ? std::string(value) : pattern::escape_pattern_string(value);
    };
    std::optional<Url> base;
    if (init.base_url) {
        if (auto parsed = parse(*init.base_url)) base = std::move(*parsed);
        if (!base) return base::fail("invalid base URL \"" + *init.base_url + "\"");
        const bool p = init.protocol.has_value(), h = init.hostname.has_value(),
                   o = init.port.has_value(), u = init.username.has_value(),
                   w = init.password.has_value(), a = init.pathname.has_value(),
                   s = init.search.has_value(), f = init.hash.has_value();
        if (!p) result.protocol = from_base(base->scheme());
        // Credentials are inherited in URL mode only. A pattern with a base that carries
        // credentials leaves them unset, so they do not restrict what it matches.
        if (url && !p && !h && !o && !u) result.username = from_base(base->username());
        if (url && !p && !h && !o && !u && !w) result.password = from_base(base->password());
        if (!p && !h) result.hostname = from_base(base->hostname());
        // A port is empty or digits, so it needs no escaping.
        if (!p && !h && !o) result.port = std::string(base->port());
        if (!p && !h && !o && !a) result.pathname = from_base(base->pathname());
        if (!p && !h && !o && !a && !s) result.search = from_base(base->query().value_or(""));
        if (!p && !h && !o && !a && !s && !f)
            result.hash = from_base(base->fragment().value_or(""));
    }
    // Stores a component's value or passes its error on. A given value replaces whatever was
    // inherited above.
    auto set = [](std::optional<std::string>& out,
                  base::Result<std::string> value) -> base::Status {
        if (!value) return std::unexpected(value.error());
        out = std::move(*value);
        return {};
    };
    if (init.protocol) {
        std::string_view value = *init.protocol;
        // Accepts the form the protocol getter gives: "https:" and "https" are the same here. The
        // search and hash below likewise drop one leading "?" or "#".
        if (!value.empty() && value.back() == ':') value.remove_suffix(1);
        auto s =
            set(result.protocol, url ? pattern::canonicalize_protocol(value) : std::string(value));
        if (!s) return std::unexpected(s.error());
    }
    if (init.username) {
        auto s = set(result.username,
                     url ? pattern::canonicalize_username(*init.username) : *init.username);
        if (!s) return std::unexpected(s.error());
    }
    if (init.password) {
        auto s = set(result.password,
                     url ? pattern::canonicalize_password(*init.password) : *init.password);
        if (!s) return std::unexpected(s.error());
    }
    // Read only after the protocol has been settled, given or inherited, because the hostname,
    // port and pathname are canonicalized according to it.
    const std::string protocol = result.protocol.value_or("");
    if (init.hostname) {
        auto s = set(result.hostname, url ? pattern::canonicalize_hostname(*init.hostname, protocol)
                                          : *init.hostname);
        if (!s) return std::unexpected(s.error());
    }
    if (init.port) {
        auto s =
            set(result.port, url ? pattern::canonicalize_port(*init.port, protocol) : *init.port);
        if (!s) return std::unexpected(s.error());
    }
    if (init.pathname) {
        std::string pathname = *init.pathname;
        // A relative path resolves against the base's directory.
        if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
            // The base path goes through from_base() before joining, so in a pattern the directory
            // is literal while the relative part keeps its syntax. Base path "/a/b" and pathname
            // "c" cut at offset 2 and give "/a/c". A base path without a slash leaves the pathname
            // as it was.
            const std::string base_path = from_base(base->pathname());
            const std::size_t slash = base_path.rfind('/');
            if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
        }
        base::Result<std::string> value = pathname;
        if (url) {
            // An empty protocol is treated like a special one, so the path is canonicalized as a
            // hierarchical path and not as an opaque one.
            value = protocol.empty() || pattern::is_special_scheme(protocol)
                        ? pattern::canonicalize_pathname(pathname)
                        : pattern::canonicalize_opaque_pathname(pathname);
        }
        auto s = set(result.pathname, std::move(value));
        if (!s) return std::unexpected(s.error());
    }
    if (init.search) {
        std::string_view value = *init.search;
        if (!value.empty() && value.front() == '?') value.remove_prefix(1);
        auto s = set(result.search, url ? pattern::canonicalize_search(value) : std::string(value));
        if (!s) return std::unexpected(s.error());
    }
    if (init.hash) {
        std::string_view value = *init.hash;
        if (!value.empty() && value.front() == '#') value.remove_prefix(1);
        auto s = set(result.hash, url ? pattern::canonicalize_hash(value) : std::string(value));
        if (!s) return std::unexpected(s.error());
    }
    return result;
}

// Recognizes an IPv6 literal by its opening bracket, which may be grouped or escaped in a pattern:
// "[::1]", "{[::1]}" and "\[::1]" all qualify.
bool hostname_is_ipv6(std::string_view hostname) {
    if (hostname.size() < 2) return false;
    return hostname[0] == '[' ||
           ((hostname[0] == '{' || hostname[0] == '\\') && hostname[1] == '[');
}

// The eight components of one input, as the URL API's getters give them without their
// delimiters.
struct Subjects {
    // These are views into the Url or UrlPatternInit they were taken from, which must outlive
    // them.
    std::string_view protocol, username, password, hostname, port, pathname, search, hash;
};

Subjects subjects_of(const Url& url) {
    return Subjects{url.scheme(),
                    url.username(),
                    url.password(),
                    url.hostname(),
                    url.port(),
                    url.pathname(),
                    url.query().value_or(std::string_view()),
                    url.fragment().value_or(std::string_view())};
}

// Precondition: all eight members are set, as process_init() guarantees in URL mode. An init
// straight from a caller may lack some.
Subjects subjects_of(const UrlPatternInit& init) {
    return Subjects{*init.protocol, *init.username, *init.password, *init.hostname,
                    *init.port,     *init.pathname, *init.search,   *init.hash};
}

}  // namespace

struct UrlPattern::Compiled {
    Component protocol, username, password, hostname, port, pathname, search, hash;

    // Components are fetched only as far as the first mismatch, and not at all for "*".
    bool matches(const Url& url) const {
        // Takes a getter instead of a value so that the component's text is not computed until the
        // pattern needs it.
        auto check = [](const Component& c, auto get) {
            return c.matches_everything() || c.matches(get());
        };
        return check(protocol, [&] { return url.scheme(); }) &&
               check(hostname, [&] { return url.hostname(); }) &&
               check(port, [&] { return url.port(); }) &&
               check(pathname, [&] { return url.pathname(); }) &&
               check(username, [&] { return url.username(); }) &&
               check(password, [&] { return url.password(); }) &&
               check(search, [&] { return url.query().value_or(std::string_view()); }) &&
               check(hash, [&] { return url.fragment().value_or(std::string_view()); });
    }

    bool matches(const Subjects& s) const {
        return protocol.matches(s.protocol) && hostname.matches(s.hostname) &&
               port.matches(s.port) && pathname.matches(s.pathname) &&
               username.matches(s.username) && password.matches(s.password) &&
               search.matches(s.search) && hash.matches(s.hash);
    }

    // Runs each component and collects its groups. The first mismatch returns an empty optional
    // and drops the partly filled result.
    std::optional<UrlPatternResult> exec(const Subjects& s) const {
        UrlPatternResult result;
        const std::array<std::pair<const Component*, std::string_view>, 8> inputs{{
            {&protocol, s.protocol},
            {&username, s.username},
            {&password, s.password},
            {&hostname, s.hostname},
            {&port, s.port},
            {&pathname, s.pathname},
            {&search, s.search},
            {&hash, s.hash},
        }};
        // Paired with inputs by position, so the two lists must keep the same order; a swap would
        // report one component's groups under another's name.
        const std::array<UrlPatternComponentResult*, 8> outputs{
            &result.protocol, &result.username, &result.password, &result.hostname,
            &result.port,     &result.pathname, &result.search,   &result.hash};
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            auto groups = inputs[i].first->exec(inputs[i].second);
            if (!groups) return std::nullopt;
            // Copied because the view points into a URL that may be gone when the caller reads the
            // result.
            outputs[i]->input = std::string(inputs[i].second);
            outputs[i]->groups = std::move(*groups);
        }
        return result;
    }
};

// The special members are defined here, where Compiled is a complete type, because destroying the
// object impl_ owns requires it. A default-constructed pattern has nothing compiled until create()
// sets impl_.
UrlPattern::UrlPattern() = default;
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
UrlPattern::~UrlPattern() = default;

std::expected<UrlPatternInit, std::string> UrlPattern::parse_constructor_string(
    std::string_view input) {
    return ConstructorStringParser(input).run();
}

std::expected<UrlPattern, std::string> UrlPattern::create(std::string_view input,
                                                          std::optional<std::string_view> base_url,
                                                          UrlPatternOptions options) {
    auto init = parse_constructor_string(input);
    if (!init) return std::unexpected(init.error());
    if (!base_url && !init->protocol) {
        return base::fail("a pattern without a protocol needs a base URL");
    }
    if (base_url) init->base_url = std::string(*base_url);
    return create(*init, options);
}

// Compiles an init into a pattern in a fixed sequence: merge the base, fill the gaps, normalize
// the port, then compile each component. The first error stops it, and no half-built pattern is
// returned.
std::expected<UrlPattern, std::string> UrlPattern::create(const UrlPatternInit& init,
                                                          UrlPatternOptions options) {
    auto processed = process_init(init, InitType::Pattern);
    if (!processed) return std::unexpected(processed.error());
    UrlPatternInit& p = *processed;
    for (auto* m : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname,
                    &p.search, &p.hash}) {
        // A component neither given nor inherited matches anything. From here on each of the eight
        // can be dereferenced.
        if (!*m) *m = "*";
    }
    const std::string_view default_port = pattern::default_port_text(*p.protocol);
    if (pattern::is_special_scheme(*p.protocol) && !default_port.empty() &&
        *p.port == default_port) {
        p.port = "";
    }

    // Puts the component's name in front of the error, so the caller can tell which of the eight
    // patterns is at fault.
    auto compile = [](const char* name, const std::string& input, pattern::Encoder encode,
                      const pattern::Options& options) -> base::Result<Component> {
        auto component = Component::compile(input, encode, options);
        if (!component) return base::fail(std::string(name) + ": " + component.error());
        return component;
    };
    auto hostname_encoder = hostname_is_ipv6(*p.hostname)
                                ? pattern::Encoder(pattern::canonicalize_ipv6_hostname)
                                : pattern::Encoder([](std::string_view v) {
                                      // Wrapped because canonicalize_hostname can also take a
                                      // protocol, while an encoder receives just the text.
                                      return pattern::canonicalize_hostname(v);
                                  });
    pattern::Options with_case = pattern::DEFAULT_OPTIONS;
    // Case folding is an option for the pathname, search and hash only; the other components are
    // compiled with fixed options below.
    with_case.ignore_case = options.ignore_case;
    pattern::Options path_options = pattern::PATHNAME_OPTIONS;
    path_options.ignore_case = options.ignore_case;

    // Compiled ahead of the pathname, whose encoder and options depend on which schemes this
    // component can match.
    auto protocol =
        compile("protocol", *p.protocol, pattern::canonicalize_protocol, pattern::DEFAULT_OPTIONS);
    if (!protocol) return std::unexpected(protocol.error());
    auto username =
        compile("username", *p.username, pattern::canonicalize_username, pattern::DEFAULT_OPTIONS);
    if (!username) return std::unexpected(username.error());
    auto password =
        compile("password", *p.password, pattern::canonicalize_password, pattern::DEFAULT_OPTIONS);
    if (!password) return std::unexpected(password.error());
    auto hostname = compile("hostname", *p.hostname, hostname_encoder, pattern::HOSTNAME_OPTIONS);
    if (!hostname) return std::unexpected(hostname.error());
    auto port = compile(
        "port", *p.port, [](std::string_view v) { return pattern::canonicalize_port(v); },
        pattern::DEFAULT_OPTIONS);
    if (!port) return std::unexpected(port.error());
    // A protocol that can be special gets a hierarchical path; the others an opaque one.
    auto pathname =
        protocol->matches_special_scheme()
            ? compile("pathname", *p.pathname, pattern::canonicalize_pathname, path_options)
            : compile("pathname", *p.pathname, pattern::canonicalize_opaque_pathname, with_case);
    if (!pathname) return std::unexpected(pathname.error());
    auto search = compile("search", *p.search, pattern::canonicalize_search, with_case);
    if (!search) return std::unexpected(search.error());
    auto hash = compile("hash", *p.hash, pattern::canonicalize_hash, with_case);
    if (!hash) return std::unexpected(hash.error());

    UrlPattern result;
    result.impl_ = std::make_unique<Compiled>(Compiled{
        std::move(*protocol), std::move(*username), std::move(*password), std::move(*hostname),
        std::move(*port), std::move(*pathname), std::move(*search), std::move(*hash)});
    return result;
}

// This getter and the seven after it return a reference obtained from the compiled component, so
// it must not be kept longer than the pattern. A component left out of the init shows the "*" it
// was compiled from.
const std::string& UrlPattern::protocol() const {
    return impl_->protocol.pattern_string();
}
const std::string& UrlPattern::username() const {
    return impl_->username.pattern_string();
}
const std::string& UrlPattern::password() const {
    return impl_->password.pattern_string();
}
const std::string& UrlPattern::hostname() const {
    return impl_->hostname.pattern_string();
}
const std::string& UrlPattern::port() const {
    return impl_->port.pattern_string();
}
const std::string& UrlPattern::pathname() const {
    return impl_->pathname.pattern_string();
}
const std::string& UrlPattern::search() const {
    return impl_->search.pattern_string();
}
const std::string& UrlPattern::hash() const {
    return impl_->hash.pattern_string();
}

bool UrlPattern::has_regexp_groups() const {
    const Compiled& c = *impl_;
    for (const Component* component : {&c.protocol, &c.username, &c.password, &c.hostname, &c.port,
                                       &c.pathname, &c.search, &c.hash}) {
        if (component->has_regexp_groups()) return true;
    }
    return false;
}

namespace {

// The URL a string input stands for, or a failure when it (or its base) does not parse.
base::Result<Url> parse_input(std::string_view input, std::optional<std::string_view> base) {
    if (!base) return parse(input);
    const auto base_url = parse(*base);
    if (!base_url) return base_url;
    // base_url is local to this function, but the Url returned holds its href in its own buffer.
    return parse(input, &*base_url);
}

}  // namespace

std::expected<bool, std::string> UrlPattern::test(std::string_view input,
                                                  std::optional<std::string_view> base) const {
    const auto url = parse_input(input, base);
    // Input that does not parse is reported as false, not as an error: a string that is no URL
    // simply does not match.
    return url && impl_->matches(*url);
}

std::expected<bool, std::string> UrlPattern::test(const UrlPatternInit& input) const {
    // Uses URL mode, so the input's values are canonicalized before they are compared. A value
    // that cannot be canonicalized, or a bad base, gives false.
    const auto processed = process_init(input, InitType::Url);
    return processed && impl_->matches(subjects_of(*processed));
}

std::expected<std::optional<UrlPatternResult>, std::string> UrlPattern::exec(
    std::string_view input, std::optional<std::string_view> base) const {
    const auto url = parse_input(input, base);
    // This is a successful result holding an empty optional, the same answer as for a URL that
    // does not match.
    if (!url) return std::nullopt;
    auto result = impl_->exec(subjects_of(*url));
    if (result) {
        // Records the strings as the caller passed them, before parsing, with the base second when
        // there is one.
        result->inputs.emplace_back(input);
        if (base) result->inputs.emplace_back(*base);
    }
    return result;
}

std::expected<std::optional<UrlPatternResult>, std::string> UrlPattern::exec(
    const UrlPatternInit& input) const {
    const auto processed = process_init(input, InitType::Url);
    if (!processed) return std::nullopt;
    return impl_->exec(subjects_of(*processed));
}

// For a URL that is already parsed. It skips parsing and goes through the overload that fetches
// components on demand.
bool UrlPattern::matches(const Url& url) const {
    return impl_->matches(url);
}

}  // namespace url

#include "url/url_pattern_canon.h"

#include <array>
#include <optional>

#include "base/text.h"
#include "url/url.h"

namespace url::pattern {
namespace {

constexpr std::string_view DUMMY_HOST = "dummy.invalid";

// A failure when the scheme cannot carry that authority (a file URL has no port).
base::Result<Url> dummy_url(std::string_view scheme, std::string_view host = DUMMY_HOST,
                            std::string_view port = {}) {
    std::string text(scheme);
    text += "://";
    text += host;
    if (!port.empty()) {
        text += ':';
        text += port;
    }
    text += '/';
    return parse(text);
}

const Url& https_dummy() {
    static const Url url = *dummy_url("https");
    return url;
}

std::unexpected<std::string> invalid(std::string_view component, std::string_view value) {
    return base::fail("invalid " + std::string(component) + " \"" + std::string(value) + "\"");
}

// The setters leave the URL as it was when the standard's parser fails; a result equal to the
// value the dummy started with is therefore ambiguous, and a second dummy settles it.
template <class Apply>
std::optional<std::string> run_setter(std::array<std::string_view, 2> sentinels, Apply apply) {
    for (std::string_view sentinel : sentinels) {
        const std::optional<std::string> result = apply(sentinel);
        if (!result) return std::nullopt;
        if (*result != sentinel) return result;
    }
    return std::nullopt;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

std::string_view default_port_text(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return "80";
    if (scheme == "https" || scheme == "wss") return "443";
    if (scheme == "ftp") return "21";
    return {};
}

base::Result<std::string> canonicalize_protocol(std::string_view value) {
    if (value.empty()) return std::string();
    std::string text(value);
    text += "://";
    text += DUMMY_HOST;
    const auto url = parse(text);
    if (!url) return invalid("protocol", value);
    return std::string(url->scheme());
}

base::Result<std::string> canonicalize_username(std::string_view value) {
    if (value.empty()) return std::string();
    Url url = https_dummy();
    url.set_username(value);
    return std::string(url.username());
}

base::Result<std::string> canonicalize_password(std::string_view value) {
    if (value.empty()) return std::string();
    Url url = https_dummy();
    url.set_password(value);
    return std::string(url.password());
}

base::Result<std::string> canonicalize_hostname(std::string_view value, std::string_view protocol) {
    if (value.empty()) return std::string();
    const std::string_view scheme = protocol.empty() ? std::string_view("https") : protocol;
    auto result = run_setter({"a.invalid", "b.invalid"},
                             [&](std::string_view sentinel) -> std::optional<std::string> {
                                 auto url = dummy_url(scheme, sentinel);
                                 if (!url) return std::nullopt;
                                 url->set_hostname(value);
                                 return std::string(url->hostname());
                             });
    if (!result) return invalid("hostname", value);
    return std::move(*result);
}

base::Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    for (char c : value) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '[' && c != ']' && c != ':') return invalid("IPv6 hostname", value);
        result.push_back(base::ascii_lower(c));
    }
    return result;
}

base::Result<std::string> canonicalize_port(std::string_view value, std::string_view protocol) {
    if (value.empty()) return std::string();
    // A scheme of no default port keeps every port as written.
    const std::string_view scheme = protocol.empty() ? std::string_view("dummy") : protocol;
    auto result =
        run_setter({"1", "2"}, [&](std::string_view sentinel) -> std::optional<std::string> {
            auto url = dummy_url(scheme, DUMMY_HOST, sentinel);
            if (!url) return std::nullopt;
            url->set_port(value);
            return std::string(url->port());
        });
    if (!result) return invalid("port", value);
    return std::move(*result);
}

base::Result<std::string> canonicalize_pathname(std::string_view value) {
    if (value.empty()) return std::string();
    // The parser gives every path a leading "/"; a piece of a path without one borrows "/-" and
    // gives it back afterwards.
    const bool leading_slash = value.front() == '/';
    std::string modified = leading_slash ? std::string() : std::string("/-");
    modified += value;
    Url url = https_dummy();
    url.set_pathname(modified);
    std::string_view result = url.pathname();
    if (!leading_slash) result.remove_prefix(std::min<std::size_t>(2, result.size()));
    return std::string(result);
}

base::Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
    if (value.empty()) return std::string();
    // No setter writes an opaque path, so the value becomes one inside a URL of its own: "-" in
    // front keeps a leading "/" from starting a hierarchical path, "-" behind keeps the parser
    // from trimming trailing spaces.
    std::string text = "a:-";
    text += value;
    text += '-';
    const auto url = parse(text);
    if (!url || !url->has_opaque_path()) return invalid("pathname", value);
    std::string_view path = url->pathname();
    if (!path.empty()) path.remove_prefix(1);
    if (!url->query() && !url->fragment() && !path.empty()) path.remove_suffix(1);
    return std::string(path);
}

base::Result<std::string> canonicalize_search(std::string_view value) {
    if (value.empty()) return std::string();
    Url url = https_dummy();
    // The setter drops one leading "?"; the one put in front is the one it drops.
    std::string input = "?";
    input += value;
    url.set_search(input);
    return std::string(url.query().value_or(""));
}

base::Result<std::string> canonicalize_hash(std::string_view value) {
    if (value.empty()) return std::string();
    Url url = https_dummy();
    std::string input = "#";
    input += value;
    url.set_hash(input);
    return std::string(url.fragment().value_or(""));
}

}  // namespace url::pattern

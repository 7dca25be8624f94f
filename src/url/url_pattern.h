// A URL pattern as the URL Pattern Standard defines it: eight component patterns, each compiled
// once; matching a URL tests every component.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace url {

// The standard's URLPatternInit dictionary; a missing member is none.
struct UrlPatternInit {
    std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash,
        base_url;
};

struct UrlPatternOptions {
    bool ignore_case = false;
};

// One component's match: its input and its named groups (a group that did not take part is none).
struct UrlPatternComponentResult {
    std::string input;
    std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct UrlPatternResult {
    // A string input and its base as given; empty for a dictionary input.
    std::vector<std::string> inputs;
    UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

class UrlPattern {
  public:
    // new URLPattern(input, baseURL, options) with a constructor string.
    static std::expected<UrlPattern, std::string> create(
        std::string_view input, std::optional<std::string_view> base_url = std::nullopt,
        UrlPatternOptions options = {});
    // new URLPattern(init, options) with a dictionary.
    static std::expected<UrlPattern, std::string> create(const UrlPatternInit& init,
                                                         UrlPatternOptions options = {});

    // The standard's "parse a constructor string": the dictionary a constructor string stands for,
    // before any defaults are applied, so callers may adjust components before compiling.
    static std::expected<UrlPatternInit, std::string> parse_constructor_string(
        std::string_view input);

    // The component pattern strings as the standard's getters give them.
    const std::string& protocol() const;
    const std::string& username() const;
    const std::string& password() const;
    const std::string& hostname() const;
    const std::string& port() const;
    const std::string& pathname() const;
    const std::string& search() const;
    const std::string& hash() const;
    bool has_regexp_groups() const;

    // test() and exec() with a string input (and optional base) or a dictionary. An input that is
    // not a URL, or whose components do not canonicalize, matches nothing; no input is an error.
    std::expected<bool, std::string> test(
        std::string_view input, std::optional<std::string_view> base = std::nullopt) const;
    std::expected<bool, std::string> test(const UrlPatternInit& input) const;
    std::expected<std::optional<UrlPatternResult>, std::string> exec(
        std::string_view input, std::optional<std::string_view> base = std::nullopt) const;
    std::expected<std::optional<UrlPatternResult>, std::string> exec(
        const UrlPatternInit& input) const;

    // The hot path of admission: an already parsed URL, no allocation when components are plain.
    bool matches(const Url& url) const;

    UrlPattern(UrlPattern&&) noexcept;
    UrlPattern& operator=(UrlPattern&&) noexcept;
    ~UrlPattern();

  private:
    struct Compiled;
    UrlPattern();
    std::unique_ptr<Compiled> impl_;
};

}  // namespace url

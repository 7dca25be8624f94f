// Parses arbitrary bytes as a URL, alone, against a fixed base and against a base taken from the
// input, then runs one setter; aborts when an href does not parse back to itself or when the
// getters of a URL disagree with a fresh parse of its href.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view href) {
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(href.size()), href.data());
    std::abort();
}

void check(const base::Result<url::Url>& parsed) {
    if (!parsed) return;
    const auto again = url::parse(parsed->href());
    if (!again) fail("href does not parse", parsed->href());
    if (again->href() != parsed->href()) fail("href is not stable", parsed->href());
    if (again->protocol() != parsed->protocol() || again->username() != parsed->username() ||
        again->password() != parsed->password() || again->host() != parsed->host() ||
        again->hostname() != parsed->hostname() || again->port() != parsed->port() ||
        again->pathname() != parsed->pathname() || again->search() != parsed->search() ||
        again->hash() != parsed->hash() || again->query() != parsed->query() ||
        again->fragment() != parsed->fragment() || again->has_host() != parsed->has_host() ||
        again->has_opaque_path() != parsed->has_opaque_path() ||
        again->port_number() != parsed->port_number() || again->origin() != parsed->origin())
        fail("getters disagree with a fresh parse", parsed->href());
}

using Setter = void (url::Url::*)(std::string_view);
constexpr Setter SETTERS[] = {
    &url::Url::set_protocol, &url::Url::set_username, &url::Url::set_password,
    &url::Url::set_host,     &url::Url::set_hostname, &url::Url::set_port,
    &url::Url::set_pathname, &url::Url::set_search,   &url::Url::set_hash};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto fixed_base = url::parse("https://user:pass@example.com:8080/a/b?c#d");
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    check(url::parse(input));
    const auto relative = url::parse(input, &*fixed_base);
    check(relative);

    // Before the first NUL: a base; after it: the input, or a setter's number and its value.
    const std::size_t split = input.find('\0');
    if (split == std::string_view::npos) return 0;
    const auto base = url::parse(input.substr(0, split));
    const std::string_view rest = input.substr(split + 1);
    if (base) check(url::parse(rest, &*base));
    if (!rest.empty()) {
        auto target = base ? base : relative;
        if (target) {
            (*target.*
             SETTERS[static_cast<unsigned char>(rest[0]) % std::size(SETTERS)])(rest.substr(1));
            check(target);
        }
    }
    return 0;
}

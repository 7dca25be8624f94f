// Compiles arbitrary bytes as a URL pattern constructor string (alone, and against a base URL)
// and matches the patterns that compile against a few fixed URLs. Besides crashes it checks that
// test(), exec() and matches() agree on every URL.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url/url.h"
#include "url/url_pattern.h"

namespace {

constexpr std::string_view URLS[] = {
    "https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11",
    "https://user:pass@sub.example.com:8080/a/b/c.html?q=1&r=%20#frag",
    "http://[::1]/",
    "data:text/plain,hello",
    "file:///home/user/file.txt",
    "foo://opaque-host/path?x#y",
};

void check(const url::UrlPattern& pattern) {
    for (std::string_view text : URLS) {
        const auto parsed = url::parse(text);
        if (!parsed) std::abort();
        const auto tested = pattern.test(text);
        const auto executed = pattern.exec(text);
        if (!tested || !executed) std::abort();
        if (*tested != executed->has_value() || *tested != pattern.matches(*parsed)) std::abort();
    }
    (void)pattern.has_regexp_groups();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the options; the rest is the constructor string.
    const url::UrlPatternOptions options{.ignore_case = (data[0] & 1) != 0};
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    if (auto pattern = url::UrlPattern::create(input, std::nullopt, options)) check(*pattern);
    if (auto pattern =
            url::UrlPattern::create(input, "https://example.com/dir/page?q#h", options)) {
        check(*pattern);
    }
    return 0;
}

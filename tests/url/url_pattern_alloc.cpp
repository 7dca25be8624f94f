// UrlPattern::matches() on the admission's path allocates nothing: every global allocation of
// this test program is counted (its own executable, so the replaced operator new stays here).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "url/url.h"
#include "url/url_pattern.h"

namespace {
// The test compares two readings of this counter, so allocations made by gtest or by static
// initialization before the first reading do not matter. It is atomic because operator new may run
// on any thread.
std::atomic<long> allocations{0};
}

// A zero size is raised to one byte because malloc(0) may return null, which would be reported
// here as bad_alloc although memory is left.
void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

url::UrlPattern remote_origin(std::string_view text) {
    auto init = url::UrlPattern::parse_constructor_string(text);
    // Open search, hash and pathname leave the protocol, host and port to decide the match.
    init->search = init->hash = init->pathname = "*";
    return std::move(*url::UrlPattern::create(*init));
}

TEST(UrlPatternAlloc, MatchingAPageAddressAllocatesNothing) {
    const url::UrlPattern origins[] = {remote_origin("https://app.movri.io"),
                                       remote_origin("https://zefo.movri.io"),
                                       remote_origin("https://*.movri.io")};
    const char* addresses[] = {
        "https://app.movri.io/app/field-inventory?standalone=1&sv=1.0.0.11#top",
        "https://deep.sub.movri.io/x",
        "https://other.example/",
        "http://app.movri.io/",
    };
    for (const char* address : addresses) {
        const auto parsed = url::parse(address);
        ASSERT_TRUE(parsed);
        // Read after parse(), which may allocate for its result; only the three matches() calls
        // lie between the two readings.
        const long before = allocations.load();
        int matched = 0;
        for (const auto& origin : origins)
            matched += origin.matches(*parsed) ? 1 : 0;
        EXPECT_EQ(allocations.load(), before) << address;
        (void)matched;
    }
}

}  // namespace

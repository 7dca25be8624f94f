// The host parser and serializer: domains (through IDNA), IPv4 and IPv6 addresses, opaque hosts.
#pragma once

#include <string>
#include <string_view>

namespace url::detail {

// Parses input as a host and appends its serialization to out. An opaque host is what non-special
// URLs carry. On failure answers false and leaves out as it was.
bool parse_host(std::string_view input, bool is_opaque, std::string& out);

// Appends the decimal digits of value: the parts of an IPv4 address, and a URL's port.
inline void append_decimal(std::string& out, unsigned value) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        out += digits[--n];
}

}  // namespace url::detail

// The host parser and serializer: domains (through IDNA), IPv4 and IPv6 addresses, opaque hosts.
#pragma once

#include <string>
#include <string_view>

namespace web::detail {

// Parses input as a host and appends its serialization to out. An opaque host is what non-special
// URLs carry. On failure answers false and leaves out as it was.
bool parse_host(std::string_view input, bool is_opaque, std::string& out);

}  // namespace web::detail

// The component canonicalizers of URL patterns: each runs the project's URL parser (through the
// URL API setters on a dummy URL) over one piece of a component, as the URL Pattern Standard
// canonicalizes fixed pattern text and the components of dictionary inputs.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace url::pattern {

bool is_special_scheme(std::string_view scheme);
// The default port of a special scheme as text ("80"); empty for file and other schemes.
std::string_view default_port_text(std::string_view scheme);

base::Result<std::string> canonicalize_protocol(std::string_view value);
base::Result<std::string> canonicalize_username(std::string_view value);
base::Result<std::string> canonicalize_password(std::string_view value);
// With a protocol the host is parsed as that scheme parses hosts (domain or opaque host); without
// one as a special scheme's domain.
base::Result<std::string> canonicalize_hostname(std::string_view value,
                                                std::string_view protocol = {});
base::Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
// With a protocol its default port becomes the empty text; without one no port is a default.
base::Result<std::string> canonicalize_port(std::string_view value, std::string_view protocol = {});
base::Result<std::string> canonicalize_pathname(std::string_view value);
base::Result<std::string> canonicalize_opaque_pathname(std::string_view value);
base::Result<std::string> canonicalize_search(std::string_view value);
base::Result<std::string> canonicalize_hash(std::string_view value);

}  // namespace url::pattern

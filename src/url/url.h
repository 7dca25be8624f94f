// A URL parsed and serialized as the WHATWG URL Standard writes it.
// The whole href lives in one buffer; components are offsets into it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace url {

class Url {
  public:
    // The standard's API attributes (URL interface getters).
    std::string_view href() const { return buffer_; }
    std::string_view protocol() const;  // "https:"
    std::string_view username() const;
    std::string_view password() const;
    std::string_view host() const;      // hostname, and ":" port when there is a port
    std::string_view hostname() const;  // the serialized host; empty when the host is null
    std::string_view port() const;      // empty when the port is null
    std::string_view pathname() const;
    std::string_view search() const;  // "" or "?" + query
    std::string_view hash() const;    // "" or "#" + fragment
    std::string origin() const;       // serialized; "null" for an opaque origin

    // The standard's internal values, for comparisons.
    std::string_view scheme() const;  // without ":"
    bool has_host() const;            // host is not null (it may be the empty host)
    std::optional<std::uint16_t> port_number() const;
    bool has_opaque_path() const;
    std::optional<std::string_view> query() const;     // without "?"; none when null
    std::optional<std::string_view> fragment() const;  // without "#"; none when null
    bool is_special() const;

    // The standard's API setters (basic URL parser with a state override). Each leaves the URL
    // unchanged where the standard says the setter does nothing.
    bool set_href(std::string_view input);  // false when the input does not parse
    void set_protocol(std::string_view input);
    void set_username(std::string_view input);
    void set_password(std::string_view input);
    void set_host(std::string_view input);
    void set_hostname(std::string_view input);
    void set_port(std::string_view input);
    void set_pathname(std::string_view input);
    void set_search(std::string_view input);
    void set_hash(std::string_view input);

  private:
    friend class UrlParser;

    // The components as views, for rebuilding the buffer after a setter.
    struct Parts {
        std::string_view scheme, username, password;
        std::optional<std::string_view> host;  // serialized; none when the host is null
        std::optional<std::uint16_t> port;
        std::string_view path;  // serialized, without the "/." that guards a path starting "//"
        std::optional<std::string_view> query, fragment;
    };
    Parts parts() const;
    void assign(const Parts& parts);
    std::uint32_t authority_end() const;  // where the path's text (or its "/." guard) begins
    bool cannot_have_credentials_or_port() const;
    void set_host_with(std::string_view input, bool hostname_only);

    // buffer_ is the href. scheme = [0, scheme_end_) and ':' at scheme_end_. With a host:
    // "//" at scheme_end_ + 1, username up to username_end_, then ":" password when
    // username_end_ < host_start_ - 1, "@" before host_start_ when there are credentials, the host
    // up to host_end_, ":" port up to path_start_. Path up to path_end_, "?" query up to
    // query_end_, "#" fragment to the end.
    std::string buffer_;
    std::uint32_t scheme_end_ = 0, username_end_ = 0, host_start_ = 0, host_end_ = 0,
                  path_start_ = 0, path_end_ = 0, query_end_ = 0;
    std::optional<std::uint16_t> port_;
    std::uint8_t scheme_type_ = 0;
    bool host_null_ = true, opaque_path_ = false, has_query_ = false, has_fragment_ = false;
};

// The basic URL parser: INVALID_URL when the input is a failure under the standard.
inline constexpr std::string_view INVALID_URL = "invalid URL";
base::Result<Url> parse(std::string_view input, const Url* base = nullptr);

// The special schemes (ftp, file, http, https, ws, wss) and their default ports (none for file).
bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace url

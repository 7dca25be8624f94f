// A URL parsed and serialized as the WHATWG URL Standard writes it.
// The whole href lives in one buffer; components are offsets into it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace web {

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
    std::string_view search() const;    // "" or "?" + query
    std::string_view hash() const;      // "" or "#" + fragment
    std::string origin() const;         // serialized; "null" for an opaque origin

    // The standard's internal values, for comparisons.
    std::string_view scheme() const;    // without ":"
    bool has_host() const;              // host is not null (it may be the empty host)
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
    friend std::optional<Url> parse(std::string_view, const Url*);
    std::string buffer_;
    // Offsets into buffer_ (implementation detail; see url.cpp).
    std::uint32_t scheme_end_ = 0, username_end_ = 0, host_start_ = 0, host_end_ = 0,
                  port_end_ = 0, path_end_ = 0, query_end_ = 0;
    std::optional<std::uint16_t> port_;
    bool host_null_ = true, opaque_path_ = false, has_query_ = false, has_fragment_ = false;
};

// The basic URL parser: none when the input is a failure under the standard.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

}  // namespace web

#include "shared_signin/handoff_address.h"

#include "base/text.h"

namespace shared_signin {
namespace {

constexpr std::string_view HANDOFF_PATH = "/api/sso/session";

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string percent_encode(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0x0F];
        }
    }
    return out;
}

std::string address_path(std::string_view address) {
    // A URL parser drops every tab, line feed and carriage return before it reads an address,
    // so they go first here too; "/\t/name" would otherwise read as "//name".
    std::string text;
    for (char c : base::trim_unicode_space(address)) {
        if (c != '\t' && c != '\n' && c != '\r') text += c;
    }
    std::string_view rest = text;
    if (const auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
        rest.remove_prefix(scheme_end + 3);
    }
    const auto cut = rest.find_first_of("/?#");
    if (cut == std::string_view::npos) return "/";
    rest.remove_prefix(cut);
    // Two leading slashes, or a backslash (a slash to the parser in an https address), would
    // read as an address of another host: the whole run becomes one "/".
    const auto run_end = rest.find_first_not_of("/\\");
    rest.remove_prefix(run_end == std::string_view::npos ? rest.size() : run_end);
    std::string out = "/";
    out += rest;
    return out;
}

std::string handoff_address(std::string_view origin, std::string_view ticket,
                            std::string_view next) {
    std::string out(origin);
    out += HANDOFF_PATH;
    out += "?ticket=";
    out += percent_encode(ticket);
    out += "&next=";
    out += percent_encode(next);
    return out;
}

}  // namespace shared_signin

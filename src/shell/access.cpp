#include "shell/access.h"

#include <array>
#include <cstddef>

namespace shell {

base::Result<LabelPattern> LabelPattern::compile(std::string_view text) {
    // Only "*" is special, so every text is a well-formed pattern.
    LabelPattern pattern;
    pattern.text_ = std::string(text);
    return pattern;
}

bool LabelPattern::matches(std::string_view label) const {
    // Greedy match with a single backtrack point: the last "*" seen. Linear for the patterns of
    // the table (one trailing "*" at most), allocation-free for any pattern.
    const std::string_view pattern = text_;
    std::size_t p = 0, l = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (l < label.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = l;
        } else if (p < pattern.size() && pattern[p] == label[l]) {
            ++p;
            ++l;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            l = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

namespace {

void widen_if_unset(std::optional<std::string>& component, bool slash_too = false) {
    // emplace rather than assigning a literal: g++ 12 warns falsely (-Wrestrict) on the latter.
    if (!component || component->empty() || (slash_too && *component == "/")) {
        component.emplace(1, '*');
    }
}

bool grant_admits_labels(const AccessGrant& grant, std::string_view window_label,
                         std::string_view webview_label) {
    for (const LabelPattern& p : grant.webviews) {
        if (p.matches(webview_label)) return true;
    }
    for (const LabelPattern& p : grant.windows) {
        if (p.matches(window_label)) return true;
    }
    return false;
}

bool grant_admits_origin(const AccessGrant& grant, const CallOrigin& origin) {
    if (origin.kind == CallOrigin::Local) return std::holds_alternative<LocalOrigin>(grant.origin);
    const auto* remote = std::get_if<RemoteOrigin>(&grant.origin);
    return remote != nullptr && remote->pattern != nullptr && origin.page != nullptr &&
           remote->pattern->matches(*origin.page);
}

// Hosts that are IP addresses are not domain names; the parser serializes IPv6 in brackets and
// IPv4 as dotted decimal.
bool is_domain(std::string_view host) {
    if (host.empty() || host.front() == '[') return false;
    for (char c : host) {
        if ((c < '0' || c > '9') && c != '.') return true;
    }
    return false;
}

}  // namespace

base::Result<RemoteOrigin> compile_remote_origin(std::string_view constructor_text) {
    auto init = url::UrlPattern::parse_constructor_string(constructor_text);
    if (!init) return base::fail(std::move(init.error()));
    widen_if_unset(init->search);
    widen_if_unset(init->hash);
    widen_if_unset(init->pathname, /*slash_too=*/true);
    auto pattern = url::UrlPattern::create(*init);
    if (!pattern) return base::fail(std::move(pattern.error()));
    return RemoteOrigin{std::string(constructor_text),
                        std::make_shared<const url::UrlPattern>(std::move(*pattern))};
}

std::vector<const AccessGrant*> check_command_access(const AccessTable& table, std::string_view key,
                                                     std::string_view window_label,
                                                     std::string_view webview_label,
                                                     const CallOrigin& origin) {
    if (table.denied.find(key) != table.denied.end()) return {};
    const auto entry = table.allowed.find(key);
    if (entry == table.allowed.end()) return {};

    // Collect on the stack first so that a refused call allocates nothing and an admitted one
    // allocates once.
    constexpr std::size_t INLINE = 8;
    std::array<const AccessGrant*, INLINE> found{};
    std::size_t count = 0;
    std::vector<const AccessGrant*> result;
    for (const AccessGrant& grant : entry->second) {
        // Labels first: comparing a few short texts is cheaper than a URL pattern.
        if (!grant_admits_labels(grant, window_label, webview_label)) continue;
        if (!grant_admits_origin(grant, origin)) continue;
        if (count < INLINE) {
            found[count++] = &grant;
        } else {
            if (result.empty()) result.assign(found.begin(), found.end());
            result.push_back(&grant);
        }
    }
    if (result.empty() && count > 0) result.assign(found.begin(), found.begin() + count);
    return result;
}

bool is_local_origin(const url::Url& page, const url::Url& frontend) {
    if (page.scheme() != frontend.scheme() || !page.has_host()) return false;
    if (is_domain(frontend.hostname()) && page.hostname() == frontend.hostname()) return true;
    return page.hostname() == frontend.hostname() && page.port_number() == frontend.port_number();
}

}  // namespace shell

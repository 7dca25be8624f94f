#include "context/semver.h"

#include <limits>

namespace context {

namespace {

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool all_digits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// A version core number: digits, no leading zero, fits 64 bits.
base::Result<std::uint64_t> parse_number(std::string_view s, std::string_view what) {
    if (s.empty() || !all_digits(s)) return base::fail(std::string(what) + " is not a number");
    if (s.size() > 1 && s.front() == '0') {
        return base::fail(std::string(what) + " has a leading zero");
    }
    std::uint64_t n = 0;
    for (char c : s) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return base::fail(std::string(what) + " is too large");
        }
        n = n * 10 + digit;
    }
    return n;
}

// Dot-separated identifiers; numeric pre-release identifiers take no leading zero.
base::Status check_identifiers(std::string_view s, bool pre_release) {
    const std::string what = pre_release ? "pre-release" : "build metadata";
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = s.find('.', start);
        const std::string_view id =
            s.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (id.empty()) return base::fail(what + " has an empty identifier");
        for (char c : id) {
            if (!is_identifier_char(c)) return base::fail(what + " has an invalid character");
        }
        if (pre_release && id.size() > 1 && id.front() == '0' && all_digits(id)) {
            return base::fail(what + " has a leading zero");
        }
        if (dot == std::string_view::npos) return {};
        start = dot + 1;
    }
}

}  // namespace

base::Result<shell::SemVer> parse_semver(std::string_view text) {
    std::string_view rest = text;
    std::string_view build, pre;
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        build = rest.substr(plus + 1);
        rest = rest.substr(0, plus);
        if (auto st = check_identifiers(build, false); !st)
            return base::fail(std::move(st.error()));
    }
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        pre = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
        if (auto st = check_identifiers(pre, true); !st) return base::fail(std::move(st.error()));
    }
    const auto dot1 = rest.find('.');
    const auto dot2 = dot1 == std::string_view::npos ? dot1 : rest.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos) {
        return base::fail("expected MAJOR.MINOR.PATCH in \"" + std::string(text) + "\"");
    }
    auto major = parse_number(rest.substr(0, dot1), "major version");
    if (!major) return base::fail(std::move(major.error()));
    auto minor = parse_number(rest.substr(dot1 + 1, dot2 - dot1 - 1), "minor version");
    if (!minor) return base::fail(std::move(minor.error()));
    auto patch = parse_number(rest.substr(dot2 + 1), "patch version");
    if (!patch) return base::fail(std::move(patch.error()));
    return shell::SemVer{*major, *minor, *patch, std::string(pre), std::string(build)};
}

}  // namespace context

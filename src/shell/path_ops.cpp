/*
 * Computes on POSIX paths as text alone, without looking at the file system, so symbolic links are
 * not followed. normalize, join and resolve share one route: segments splits the text and applies
 * "." and "..", and joined puts the rest back together. dirname, basename and extname only cut the
 * text and leave ".." segments as they are.
 */
#include "shell/detail/path_ops.h"

namespace shell::path {

namespace {
// The segments of `p` with "." dropped and ".." applied; above the root only for relative paths.
std::vector<std::string_view> segments(std::string_view p, bool absolute) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    // The bound includes p.size() so that the text after the last slash is handled too; i then
    // becomes size + 1 and the loop ends.
    while (i <= p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string_view::npos) j = p.size();
        std::string_view seg = p.substr(i, j - i);
        if (seg.empty() || seg == ".") {
        } else if (seg == "..") {
            // A ".." already kept can't be cancelled by another. "a/../../b" becomes "../b", while
            // "/a/../../b" becomes "/b".
            if (!out.empty() && out.back() != "..")
                out.pop_back();
            else if (!absolute)
                out.push_back(seg);
        } else {
            out.push_back(seg);
        }
        i = j + 1;
    }
    return out;
}

std::string joined(const std::vector<std::string_view>& segs) {
    std::string out;
    for (auto s : segs) {
        if (!out.empty()) out += '/';
        out += s;
    }
    return out;
}

std::string_view without_trailing_slashes(std::string_view p) {
    while (p.size() > 1 && p.back() == '/')
        p.remove_suffix(1);
    return p;
}
}  // namespace

bool is_absolute(std::string_view p) {
    return !p.empty() && p.front() == '/';
}

std::string normalize(std::string_view p) {
    if (p.empty()) return ".";
    bool absolute = is_absolute(p);
    // Remembered here because segments drops empty pieces; "a/b/../" keeps its slash and gives
    // "a/".
    bool trailing = p.back() == '/';
    std::string body = joined(segments(p, absolute));
    if (body.empty()) {
        if (absolute) return "/";
        return trailing ? "./" : ".";
    }
    if (trailing) body += '/';
    return absolute ? "/" + body : body;
}

std::string join(const std::vector<std::string>& parts) {
    std::string all;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        if (!all.empty()) all += '/';
        all += part;
    }
    return all.empty() ? "." : normalize(all);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
    std::string acc;
    bool absolute = false;
    // Goes from right to left and stops at the first absolute part: for "/a", "/b", "../c" it
    // collects "/b/../c", never reads "/a" and gives "/c". Unlike normalize, the result keeps no
    // trailing slash.
    for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
        if (it->empty()) continue;
        acc = acc.empty() ? *it : *it + "/" + acc;
        absolute = is_absolute(*it);
    }
    if (!absolute) {
        acc = acc.empty() ? std::string(cwd) : std::string(cwd) + "/" + acc;
        absolute = is_absolute(cwd);
    }
    std::string body = joined(segments(acc, absolute));
    if (absolute) return "/" + body;
    return body.empty() ? "." : body;
}

std::string dirname(std::string_view p) {
    if (p.empty()) return ".";
    bool root = p.front() == '/';
    std::size_t end = std::string_view::npos;
    bool in_trailing_slashes = true;
    // Stops before index 0, so a leading slash is left to root: "/a" gives "/". In "/a/b/" the
    // trailing slash is skipped and the cut falls at index 2, giving "/a".
    for (std::size_t i = p.size() - 1; i >= 1; --i) {
        if (p[i] == '/') {
            if (!in_trailing_slashes) {
                end = i;
                break;
            }
        } else {
            in_trailing_slashes = false;
        }
    }
    if (end == std::string_view::npos) return root ? "/" : ".";
    std::string_view head = p.substr(0, end);
    while (head.size() > 1 && head.back() == '/')
        head.remove_suffix(1);
    return std::string(head);
}

std::string basename(std::string_view p, std::string_view ext) {
    std::string_view s = without_trailing_slashes(p);
    if (s == "/") return "";
    std::size_t slash = s.rfind('/');
    std::string_view base = slash == std::string_view::npos ? s : s.substr(slash + 1);
    // The extension is removed only if something remains, so ".txt" with ext ".txt" stays whole.
    if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext))
        base.remove_suffix(ext.size());
    return std::string(base);
}

std::string extname(std::string_view p) {
    std::string base = basename(p);
    std::size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    // The last dot of ".." is at index 1, so the test for a leading dot, which covers names like
    // ".bashrc", does not catch it.
    if (base == "..") return "";
    return base.substr(dot);
}

}  // namespace shell::path

// POSIX path arithmetic for the path command group, in the manner of the usual script
// runtimes' posix path module: pure text work, no file system access.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell::path {

bool is_absolute(std::string_view p);
// "." for an empty path; keeps one trailing "/" when the input had one.
std::string normalize(std::string_view p);
// The non-empty parts joined by "/", normalized; "." when there are none.
std::string join(const std::vector<std::string>& parts);
// Right to left until an absolute path is formed, then on top of `cwd`; no trailing "/".
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);
std::string dirname(std::string_view p);
// The last part; `ext` is cut off when the part ends with it and is longer.
std::string basename(std::string_view p, std::string_view ext = {});
// From the last "." of the last part, unless that "." leads the part.
std::string extname(std::string_view p);

}  // namespace shell::path

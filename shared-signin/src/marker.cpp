#include "marker.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "base/text.h"
#include "runtime_folder.h"

namespace signin {
namespace {

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

std::int64_t read_signed_out_at(const std::filesystem::path& folder) {
    if (!folder_is_ours(folder)) return 0;
    std::ifstream file(folder / "signed-out-at", std::ios::binary);
    if (!file) return 0;
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad() || !base::is_utf8(content)) return 0;

    std::string_view text = base::trim_unicode_space(content);
    // from_chars takes a "-" but not a "+"; the digits after the sign are checked alike.
    std::string_view number = text;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    if (!all_digits(text)) return 0;
    if (number[0] == '+') number.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size()) return 0;
    return value;
}

}  // namespace signin

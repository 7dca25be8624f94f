// The front end compiled into the program: asset paths to brotli-compressed bytes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

struct AssetEntry {
    std::string_view path;
    std::span<const unsigned char> compressed;
};

class AssetTable {
  public:
    AssetTable(std::vector<AssetEntry> entries, std::vector<std::string> global_hashes = {},
               std::vector<std::pair<std::string, std::vector<std::string>>> page_hashes = {});
    // The decompressed bytes of the asset whose path equals `path` byte for byte.
    std::optional<std::string> get(std::string_view path) const;
    const std::vector<AssetEntry>& list() const { return entries_; }
    // The global hashes, then those stored for `page`.
    std::vector<std::string> policy_hashes(std::string_view page) const;

  private:
    std::vector<AssetEntry> entries_;
    std::vector<std::string> global_hashes_;
    std::vector<std::pair<std::string, std::vector<std::string>>> page_hashes_;
};

}  // namespace shell

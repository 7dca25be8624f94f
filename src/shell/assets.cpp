/*
 * Serves embedded assets by exact path and decompresses them anew on each request, with nothing
 * cached. A lookup scans the entries and passes the match to a streaming brotli decoder that works
 * through two fixed buffers. The entries are views, so the bytes and paths they refer to must
 * outlive the table. No method changes the table after construction.
 */
#include "shell/assets.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include <brotli/decode.h>

namespace shell {

namespace {

constexpr std::size_t BUFFER_SIZE = 4096;

// Lets unique_ptr free the C decoder on every return path.
struct DecoderDeleter {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

// Yields the whole text or nothing: truncated, damaged or overlong input gives nullopt, never a
// partial result.
std::optional<std::string> decompress(std::span<const unsigned char> compressed) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;

    std::array<std::uint8_t, BUFFER_SIZE> in{};
    std::array<std::uint8_t, BUFFER_SIZE> out{};
    std::string result;
    std::size_t consumed = 0;  // bytes of `compressed` moved into `in` so far
    std::size_t available_in = 0;
    const std::uint8_t* next_in = in.data();
    for (;;) {
        // The output buffer is offered empty on each pass, as its content was already appended. If
        // 96 of 4096 bytes stay free, 4000 are appended.
        std::size_t available_out = out.size();
        std::uint8_t* next_out = out.data();
        const BrotliDecoderResult status = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        result.append(reinterpret_cast<const char*>(out.data()), out.size() - available_out);
        switch (status) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Trailing bytes after the stream mean the stored asset is not one stream.
                if (available_in != 0 || consumed != compressed.size()) return std::nullopt;
                return result;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                // Leaves only the switch; the next pass continues with the input still unread.
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: {
                if (consumed == compressed.size()) return std::nullopt;  // truncated
                // The decoder has used up the buffer when it asks for more, so overwriting is
                // fine. An asset of 10000 bytes arrives as 4096, 4096 and 1808.
                const std::size_t n = std::min(in.size(), compressed.size() - consumed);
                std::copy_n(compressed.data() + consumed, n, in.data());
                consumed += n;
                available_in = n;
                next_in = in.data();
                break;
            }
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return std::nullopt;
        }
    }
}

}  // namespace

AssetTable::AssetTable(std::vector<AssetEntry> entries, std::vector<std::string> global_hashes,
                       std::vector<std::pair<std::string, std::vector<std::string>>> page_hashes)
    : entries_(std::move(entries)),
      global_hashes_(std::move(global_hashes)),
      page_hashes_(std::move(page_hashes)) {}

std::optional<std::string> AssetTable::get(std::string_view path) const {
    // A front end of a few pages: a scan beats hashing, and matching stays exact.
    for (const AssetEntry& entry : entries_) {
        if (entry.path == path) return decompress(entry.compressed);
    }
    // Callers get the same answer for an unknown path as for an asset that fails to decompress.
    return std::nullopt;
}

std::vector<std::string> AssetTable::policy_hashes(std::string_view page) const {
    std::vector<std::string> hashes = global_hashes_;
    for (const auto& [path, stored] : page_hashes_) {
        // The scan goes on after a match, so several entries for one page add up. An unlisted page
        // gets the global hashes alone.
        if (path == page) hashes.insert(hashes.end(), stored.begin(), stored.end());
    }
    return hashes;
}

}  // namespace shell

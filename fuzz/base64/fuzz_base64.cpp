// Decodes arbitrary bytes as an update chunk and compares the answer with a byte-at-a-time
// decoder written from the chunk rules (the real one takes whole quadruples at once). The
// input's bytes, encoded with white space between the symbols, must decode back to themselves.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/update.h"

namespace {

// Uses each input twice. First it is taken as base64 text: desktop::decode_chunk and reference
// must agree on whether it is accepted and on the bytes, and a refusal must carry the fixed error
// text. Then it is taken as raw bytes, which encode turns into spaced base64 that decode_chunk
// must turn back. A mismatch prints the text and aborts, which the fuzzer records as a crash; the
// printed text stops at its first zero byte.
[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

int symbol_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Gathers six bits per symbol and emits a byte once eight are waiting. For "TW", 19 and 22 make
// 1238 with 12 bits waiting; shifting out the 4 left over gives 77, 'M'.
std::optional<std::string> reference(std::string_view text) {
    std::string out;
    std::uint32_t bits = 0;
    int waiting = 0;
    for (unsigned char c : text) {
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
        // Padding ends the reading, so whatever follows is ignored, even bytes that are no
        // symbols: "TQ==!" gives "M".
        if (c == '=') break;
        const int value = symbol_value(c);
        if (value < 0) return std::nullopt;
        bits = (bits << 6 | static_cast<std::uint32_t>(value)) & 0xFFFF;
        waiting += 6;
        if (waiting >= 8) {
            waiting -= 8;
            out.push_back(static_cast<char>(bits >> waiting));
        }
    }
    // Leftover bits are dropped unchecked, so a lone "T" is accepted and gives an empty string.
    return out;
}

// Standard alphabet; after every symbol whose index the next input byte picks, one of the
// four skipped white-space bytes.
std::string encode(std::string_view bytes) {
    static constexpr char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static constexpr char BLANKS[] = "\t\n\r ";
    std::string out;
    std::size_t i = 0;
    auto put = [&](int value) {
        out.push_back(ALPHABET[value]);
        // The index moves only between groups, so all symbols of a group share one pick: a first
        // byte of 10 puts '\r' after each of them.
        const unsigned char pick = i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0;
        if (pick % 5 == 0) out.push_back(BLANKS[pick % 4]);
    };
    for (; i + 2 < bytes.size(); i += 3) {
        // Without the unsigned casts, a byte above 127 could sign-extend and overwrite its
        // neighbours' bits.
        const auto v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]) << 16 |
                                                  static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                                  static_cast<unsigned char>(bytes[i + 2]));
        put(v >> 18 & 63), put(v >> 12 & 63), put(v >> 6 & 63), put(v & 63);
    }
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        const auto b1 = left > 1 ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        // A single 'M' (77) gives 19 and 16, so "TQ" and then "==".
        put(b0 >> 2), put((b0 & 3) << 4 | b1 >> 4);
        if (left > 1) put((b1 & 15) << 2);
        out += left > 1 ? "=" : "==";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto decoded = desktop::decode_chunk(text);
    const auto expected = reference(text);
    // Compared first, because the next check reads *expected whenever decoded holds a value.
    if (decoded.has_value() != expected.has_value())
        fail(decoded ? "decoded a chunk the rules refuse" : "refused a chunk the rules accept",
             text);
    if (decoded && *decoded != *expected) fail("decoded other bytes than the rules give", text);
    if (!decoded && decoded.error() != "bad base64") fail("refusal text", decoded.error());

    const std::string encoded = encode(text);
    const auto back = desktop::decode_chunk(encoded);
    if (!back || *back != text) fail("encoded bytes do not decode back", encoded);
    return 0;
}

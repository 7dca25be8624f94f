// One 512 KiB chunk as movri_update_chunk handles it, without the bridge: the base64 reader
// alone, and decode plus append into a file of the update folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop/update.h"

namespace {

// Times decode_chunk alone and then append_chunk on the same base64 text, which chunk_text builds
// before the timed loop and repeats exactly on each call. AppendChunk also sets up its
// surroundings: it points TMPDIR at a private folder before the first begin_download, then
// restores the variable and deletes the folder after the loop.
constexpr std::size_t CHUNK_BYTES = 512 * 1024;

std::string chunk_text() {
    static constexpr char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve(CHUNK_BYTES / 3 * 4 + 4);
    // The seed must not be zero: zero stays zero through the shifts and XORs, and the text would
    // be all 'A'.
    unsigned x = 2463534242u;
    // Four symbols for each started group of three bytes: 524288 bytes make 174763 groups, so
    // 699052 symbols, exactly the reserved size.
    for (std::size_t i = 0; i < (CHUNK_BYTES + 2) / 3 * 4; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        text.push_back(ALPHABET[x & 63]);
    }
    return text;
}

void DecodeChunk(benchmark::State& state) {
    const std::string text = chunk_text();
    for (auto _ : state) {
        auto bytes = desktop::decode_chunk(text);
        benchmark::DoNotOptimize(bytes);
    }
    // The rate counts base64 characters, not decoded bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// A fresh download every 64 chunks (32 MiB), so the file stays in the page cache's reach.
void AppendChunk(benchmark::State& state) {
    std::string dir = (std::filesystem::temp_directory_path() / "update-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const char* old_tmpdir = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer from getenv; afterwards only its being null
    // matters, to tell unset from empty.
    const std::string saved = old_tmpdir ? old_tmpdir : "";
    ::setenv("TMPDIR", dir.c_str(), 1);
    const std::string text = chunk_text();
    desktop::UpdateSlot slot;
    int n = 0;
    for (auto _ : state) {
        // True at n = 0, so a download is begun before the first append.
        if (n++ % 64 == 0) {
            state.PauseTiming();
            (void)desktop::begin_download(slot, "bench.AppImage", 0);
            state.ResumeTiming();
        }
        auto progress = desktop::append_chunk(slot, text);
        if (!progress) state.SkipWithError(progress.error().c_str());
        benchmark::DoNotOptimize(progress);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    if (old_tmpdir) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    std::filesystem::remove_all(dir);
}

BENCHMARK(DecodeChunk);
BENCHMARK(AppendChunk);

}  // namespace

BENCHMARK_MAIN();

// Parses one fixed list of addresses with this project's URL parser and with libcurl's URL API,
// in one run, and reports the time per address for each. The list: the hrefs of the
// web-platform-tests URL data (when the file is there) and typical https addresses built here.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "url/url.h"

namespace {

std::vector<std::string> wpt_hrefs() {
    std::vector<std::string> hrefs;
    std::ifstream file(MV_WPT_DIR "/urltestdata.json");
    if (!file) return hrefs;
    try {
        for (const auto& c : nlohmann::json::parse(file))
            if (c.is_object() && c.contains("href") && c.at("href").is_string())
                hrefs.push_back(c.at("href").get<std::string>());
    } catch (const nlohmann::json::exception&) {
        hrefs.clear();
    }
    return hrefs;
}

// Addresses as a desktop shell meets them: hosts with subdomains, paths of a few segments,
// queries, sometimes a port, credentials, an encoded byte or a fragment.
std::vector<std::string> typical_addresses() {
    static const char* const HOSTS[] = {"www.example.com",        "app.example.org",
                                        "cdn.static.example.net", "api.v2.example.io",
                                        "login.example.co.uk",    "example.com"};
    static const char* const PATHS[] = {"",
                                        "/",
                                        "/index.html",
                                        "/app/field-inventory",
                                        "/assets/js/main.3f2a9c.js",
                                        "/api/v1/items/12345/details",
                                        "/docs/guide/getting-started/",
                                        "/search"};
    static const char* const QUERIES[] = {"",
                                          "?standalone=1&sv=1.0.0.11",
                                          "?q=hello+world&lang=en",
                                          "?utm_source=news&utm_medium=email&utm_campaign=spring",
                                          "?id=42",
                                          "?redirect=%2Fhome%3Fx%3D1"};
    std::vector<std::string> out;
    for (int i = 0; i < 300; ++i) {
        std::string address = "https://";
        if (i % 23 == 0) address += "user:secret@";
        address += HOSTS[i % 6];
        if (i % 11 == 0) address += ":8443";
        address += PATHS[(i / 6) % 8];
        if (i % 17 == 0) address += "/caf%C3%A9";
        address += QUERIES[(i / 5) % 6];
        if (i % 7 == 0) address += "#section-" + std::to_string(i);
        out.push_back(std::move(address));
    }
    return out;
}

// The lists: 0 every address, 1 the typical https addresses only, 2 the conformance hrefs only.
const std::vector<std::string>& inputs(std::int64_t list) {
    static const std::vector<std::string> wpt = wpt_hrefs();
    static const std::vector<std::string> typical = typical_addresses();
    static const std::vector<std::string> all = [] {
        auto out = wpt;
        out.insert(out.end(), typical.begin(), typical.end());
        return out;
    }();
    return list == 1 ? typical : list == 2 ? wpt : all;
}

void report(benchmark::State& state, const std::vector<std::string>& list) {
    const auto per_run = static_cast<double>(list.size());
    state.counters["urls"] = per_run;
    state.counters["time/url"] = benchmark::Counter(
        per_run, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_url_parse(benchmark::State& state) {
    const auto& list = inputs(state.range(0));
    if (list.empty()) state.SkipWithError("no addresses (conformance data missing)");
    for (auto _ : state) {
        for (const auto& s : list) {
            auto parsed = url::parse(s);
            benchmark::DoNotOptimize(parsed);
        }
    }
    report(state, list);
}

void BM_curl_url_set(benchmark::State& state) {
    const auto& list = inputs(state.range(0));
    if (list.empty()) state.SkipWithError("no addresses (conformance data missing)");
    CURLU* handle = curl_url();
    for (auto _ : state) {
        for (const auto& s : list) {
            auto code = curl_url_set(handle, CURLUPART_URL, s.c_str(), 0);
            benchmark::DoNotOptimize(code);
        }
    }
    curl_url_cleanup(handle);
    report(state, list);
}

// The machine may be shared: with --benchmark_repetitions the fastest repetition is the figure
// least disturbed by others.
double fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_url_parse)->ArgName("list")->Arg(0)->Arg(1)->Arg(2)->ComputeStatistics("min", fastest);
BENCHMARK(BM_curl_url_set)
    ->ArgName("list")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ComputeStatistics("min", fastest);

}  // namespace

BENCHMARK_MAIN();

// Runs every case of a web-platform-tests urltestdata.json file against the URL parser.
// Exit status: 0 all passed, 1 any failed, 77 when the data file is missing (CTest skips).
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "url/url.h"

namespace {

std::string field(const url::Url& parsed, const std::string& name) {
    if (name == "href") return std::string(parsed.href());
    if (name == "protocol") return std::string(parsed.protocol());
    if (name == "username") return std::string(parsed.username());
    if (name == "password") return std::string(parsed.password());
    if (name == "host") return std::string(parsed.host());
    if (name == "hostname") return std::string(parsed.hostname());
    if (name == "port") return std::string(parsed.port());
    if (name == "pathname") return std::string(parsed.pathname());
    if (name == "search") return std::string(parsed.search());
    if (name == "hash") return std::string(parsed.hash());
    return parsed.origin();
}

const char* const FIELDS[] = {"href", "protocol", "username", "password", "host",  "hostname",
                              "port", "pathname", "search",   "hash",     "origin"};

// Every problem of one case, empty when it passed.
std::vector<std::string> run_case(const nlohmann::json& c) {
    std::vector<std::string> problems;
    const std::string input = c.at("input").get<std::string>();
    std::optional<url::Url> base;
    const bool has_base = c.contains("base") && c.at("base").is_string();
    if (has_base) {
        if (auto parsed = url::parse(c.at("base").get<std::string>())) base = std::move(*parsed);
        if (!base) {
            problems.push_back("the base does not parse");
            return problems;
        }
    }
    const auto parsed = url::parse(input, base ? &*base : nullptr);
    const bool failure = c.value("failure", false);
    if (failure) {
        if (parsed)
            problems.push_back("parsed to " + std::string(parsed->href()) + ", expected failure");
        // Without a base it fails as an absolute URL; against an opaque-path base it fails too,
        // unless the case says any base would do.
        if (!has_base && c.value("relativeTo", "") != "any-base") {
            const auto blank = url::parse("about:blank");
            if (url::parse(input, &*blank)) problems.push_back("parsed against about:blank");
        }
        return problems;
    }
    if (!parsed) {
        problems.push_back("failed to parse");
        return problems;
    }
    for (const char* name : FIELDS) {
        if (!c.contains(name)) continue;
        const std::string expected = c.at(name).get<std::string>();
        const std::string actual = field(*parsed, name);
        if (actual != expected)
            problems.push_back(std::string(name) + ": got \"" + actual + "\", expected \"" +
                               expected + "\"");
    }
    // The href is a fixed point of the parser.
    const auto again = url::parse(parsed->href());
    if (!again || again->href() != parsed->href())
        problems.push_back("href does not reparse to itself: " +
                           (again ? std::string(again->href()) : std::string("failure")));
    return problems;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : MV_WPT_DIR "/urltestdata.json";
    std::ifstream file(path);
    if (!file) {
        std::cout << "skipped: no data file " << path << "\n";
        return 77;
    }
    nlohmann::json data;
    try {
        data = nlohmann::json::parse(file);
    } catch (const nlohmann::json::exception& e) {
        std::cout << "unreadable data file " << path << ": " << e.what() << "\n";
        return 1;
    }
    int passed = 0, failed = 0;
    for (const auto& c : data) {
        if (c.is_string()) continue;  // a comment
        std::vector<std::string> problems;
        try {
            problems = run_case(c);
        } catch (const nlohmann::json::exception& e) {
            problems.push_back(std::string("malformed case: ") + e.what());
        }
        if (problems.empty()) {
            ++passed;
            continue;
        }
        ++failed;
        std::cout << "FAIL input " << c.value("input", std::string()).c_str() << " base "
                  << (c.contains("base") && c.at("base").is_string()
                          ? c.at("base").get<std::string>()
                          : std::string("null"))
                  << "\n";
        for (const auto& p : problems)
            std::cout << "  " << p << "\n";
    }
    std::cout << passed << " passed, " << failed << " failed\n";
    return failed == 0 ? 0 : 1;
}

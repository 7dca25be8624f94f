// Runs the UTF-8 cases of a web-platform-tests percent-encoding.json file: the input goes into the
// query and the fragment of a special URL. Other encodings do not apply (the parser's encoding is
// always UTF-8); they are counted as skipped.
// Exit status: 0 all passed, 1 any failed, 77 when the data file is missing (CTest skips).
#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <string>

#include "url/percent.h"
#include "url/url.h"

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : MV_WPT_DIR "/percent-encoding.json";
    std::ifstream file(path);
    if (!file) {
        std::cout << "skipped: no data file " << path << "\n";
        return 77;
    }
    int passed = 0, failed = 0, skipped = 0;
    try {
        const auto data = nlohmann::json::parse(file);
        for (const auto& c : data) {
            if (c.is_string()) continue;  // a comment
            const std::string input = c.at("input").get<std::string>();
            for (const auto& [encoding, output] : c.at("output").items()) {
                if (encoding != "utf-8") {
                    ++skipped;
                    continue;
                }
                const std::string expected = output.get<std::string>();
                const auto url =
                    url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
                std::string problem;
                if (!url)
                    problem = "does not parse";
                else if (url->search() != "?" + expected)
                    problem = "search " + std::string(url->search());
                else if (url->hash() != "#" + expected)
                    problem = "hash " + std::string(url->hash());
                else if (url::percent_encode(input, url::EncodeSet::SpecialQuery) != expected)
                    problem = "percent_encode " +
                              url::percent_encode(input, url::EncodeSet::SpecialQuery);
                if (problem.empty()) {
                    ++passed;
                } else {
                    ++failed;
                    std::cout << "FAIL input " << input << ": " << problem << ", expected "
                              << expected << "\n";
                }
            }
        }
    } catch (const nlohmann::json::exception& e) {
        std::cout << "unreadable data file " << path << ": " << e.what() << "\n";
        return 1;
    }
    std::cout << passed << " passed, " << failed << " failed, " << skipped << " skipped\n";
    return failed == 0 ? 0 : 1;
}

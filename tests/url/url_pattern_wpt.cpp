// Runs web-platform-tests' urlpatterntestdata.json against url::UrlPattern.
//   url_pattern_wpt [DATA_FILE [SKIP_FILE]]
// Prints "N passed, N failed, N skipped"; exits 1 on a failure and 77 when the data is missing.
// The cases are calls of the script API; call() below stands in for its bindings (argument
// overloads, dictionary conversion) and the checks follow the data's own harness.
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "url/url.h"
#include "url/url_pattern.h"

using nlohmann::json;

namespace {

// These names serve both as keys in the JSON cases and as arguments of component_of() and
// result_of(). Checks run in this order and stop at the first difference, so a case reports one
// component at most.
constexpr const char* COMPONENTS[] = {"protocol", "username", "password", "hostname",
                                      "port",     "pathname", "search",   "hash"};

// Opened in binary mode so the bytes arrive unchanged. A file that cannot be opened gives nullopt,
// while an empty file gives an empty string.
std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The data holds lone surrogates, which script strings carry but UTF-8 cannot; the bindings turn
// them into U+FFFD on the way in (USVString), so the text gets the same before parsing.
std::string replace_lone_surrogates(const std::string& text) {
    // Reads the four digits of an escape, or gives -1 when the text ends too soon or the digits do
    // not parse. The count in used catches text such as "12G4", where stol() stops after two. -1
    // lies outside both surrogate ranges, so such an escape is copied and left for the JSON parser
    // to judge.
    auto hex4 = [&](std::size_t at) -> long {
        if (at + 4 > text.size()) return -1;
        try {
            std::size_t used = 0;
            const long v = std::stol(text.substr(at, 4), &used, 16);
            return used == 4 ? v : -1;
        } catch (...) {
            return -1;
        }
    };
    std::string out;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!in_string) {
            if (c == '"') in_string = true;
            out += c;
            continue;
        }
        if (c == '"') {
            in_string = false;
            out += c;
            continue;
        }
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        if (text[i + 1] != 'u') {
            // Copying the backslash together with the next character keeps an escaped quote from
            // ending the string, and an escaped backslash followed by "u" from being read as a
            // Unicode escape.
            out += text.substr(i, 2);
            ++i;
            continue;
        }
        const long unit = hex4(i + 2);
        const bool lead = unit >= 0xD800 && unit <= 0xDBFF;
        const bool trail = unit >= 0xDC00 && unit <= 0xDFFF;
        // With the backslash at i, the first digits are at i + 2 to i + 5 and a second escape
        // would begin at i + 6. A lead value means that those digits were present, so i + 6 is at
        // most the text's size and compare() cannot throw.
        if (lead && text.compare(i + 6, 2, "\\u") == 0) {
            const long next = hex4(i + 8);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // A proper pair is two escapes of six characters and is kept whole. The index
                // moves by 11 because the loop adds the twelfth.
                out += text.substr(i, 12);
                i += 11;
                continue;
            }
        }
        if (lead || trail) {
            out += "\\uFFFD";
        } else {
            out += text.substr(i, 6);
        }
        i += 5;
    }
    return out;
}

// Copies only the keys that are present, because an absent component and an empty one mean
// different things to UrlPattern. A value that is not a string throws a JSON exception, which
// main() reports as a malformed case.
url::UrlPatternInit to_init(const json& object) {
    url::UrlPatternInit init;
    auto take = [&](const char* key, std::optional<std::string>& out) {
        if (object.contains(key)) out = object[key].get<std::string>();
    };
    take("protocol", init.protocol);
    take("username", init.username);
    take("password", init.password);
    take("hostname", init.hostname);
    take("port", init.port);
    take("pathname", init.pathname);
    take("search", init.search);
    take("hash", init.hash);
    take("baseURL", init.base_url);
    return init;
}

url::UrlPatternOptions to_options(const json& object) {
    url::UrlPatternOptions options;
    if (object.is_object() && object.contains("ignoreCase")) {
        options.ignore_case = object["ignoreCase"].get<bool>();
    }
    return options;
}

// new URLPattern(...args)
std::expected<url::UrlPattern, std::string> construct(const json& args) {
    // A call without arguments equals one with an empty dictionary.
    if (args.empty()) return url::UrlPattern::create(url::UrlPatternInit{});
    const json& input = args[0];
    if (input.is_string()) {
        std::optional<std::string> base;
        json options = json::object();
        if (args.size() == 2) {
            // With two arguments the type of the second decides the overload: a string is the base
            // URL, anything else is taken as the options.
            if (args[1].is_string()) {
                base = args[1].get<std::string>();
            } else {
                options = args[1];
            }
        } else if (args.size() >= 3) {
            // (input, baseURL, options): a dictionary in the middle is stringified.
            base = args[1].is_string() ? args[1].get<std::string>() : "[object Object]";
            // Errors that the script bindings would throw come back as the error value, so a case
            // that expects an error is satisfied by them just as by a failure of the pattern
            // itself.
            if (!args[2].is_object()) return std::unexpected("options is not a dictionary");
            options = args[2];
        }
        const std::string text = input.get<std::string>();
        return base ? url::UrlPattern::create(text, std::string_view(*base), to_options(options))
                    : url::UrlPattern::create(text, std::nullopt, to_options(options));
    }
    // The base of a dictionary belongs in its own baseURL key, so a separate string is refused
    // before the pattern is built.
    if (args.size() >= 2 && args[1].is_string()) {
        return std::unexpected("a dictionary input takes no base URL");
    }
    return url::UrlPattern::create(
        to_init(input), args.size() >= 2 ? to_options(args[1]) : url::UrlPatternOptions{});
}

// pattern.exec(...args); test() must agree with it.
struct ExecOutcome {
    std::expected<std::optional<url::UrlPatternResult>, std::string> exec;
    std::expected<bool, std::string> test;
    // Set when the input was a dictionary or left out; check_inputs() then expects the result to
    // list no inputs.
    bool dictionary = false;
};

ExecOutcome call_exec(const url::UrlPattern& pattern, const json& args) {
    if (args.empty()) {
        // Both calls get the same arguments, so that run() can check each against the expected
        // match.
        return {pattern.exec(url::UrlPatternInit{}), pattern.test(url::UrlPatternInit{}), true};
    }
    const json& input = args[0];
    if (input.is_string()) {
        const std::string text = input.get<std::string>();
        if (args.size() >= 2) {
            const std::string base = args[1].get<std::string>();
            return {pattern.exec(text, std::string_view(base)),
                    pattern.test(text, std::string_view(base)), false};
        }
        return {pattern.exec(text), pattern.test(text), false};
    }
    if (args.size() >= 2) {
        // One error for both outcomes, because run() requires exec and test to fail together.
        const std::string e = "a dictionary input takes no base URL";
        return {std::unexpected(e), std::unexpected(e), true};
    }
    const url::UrlPatternInit init = to_init(input);
    return {pattern.exec(init), pattern.test(init), true};
}

// Returns a reference into the pattern, valid while the pattern lives. A name that is not listed
// falls through to the hash, so callers must pass one of COMPONENTS; result_of() works the same
// way.
const std::string& component_of(const url::UrlPattern& p, std::string_view name) {
    if (name == "protocol") return p.protocol();
    if (name == "username") return p.username();
    if (name == "password") return p.password();
    if (name == "hostname") return p.hostname();
    if (name == "port") return p.port();
    if (name == "pathname") return p.pathname();
    if (name == "search") return p.search();
    return p.hash();
}

const url::UrlPatternComponentResult& result_of(const url::UrlPatternResult& r,
                                                std::string_view name) {
    if (name == "protocol") return r.protocol;
    if (name == "username") return r.username;
    if (name == "password") return r.password;
    if (name == "hostname") return r.hostname;
    if (name == "port") return r.port;
    if (name == "pathname") return r.pathname;
    if (name == "search") return r.search;
    return r.hash;
}

bool in_list(const json& entry, const char* list, std::string_view name) {
    if (!entry.contains(list)) return false;
    for (const auto& v : entry[list]) {
        if (v.get<std::string>() == name) return true;
    }
    return false;
}

// The component pattern the harness expects when the case does not spell it out.
std::string default_pattern(const json& entry, std::string_view component) {
    // For a dictionary pattern, lists the components that cut off inheritance from the base: once
    // one of them is given, the component is "*" instead of the base's value. With pathname and
    // baseURL given, protocol still comes from the base, but search is "*".
    static const std::map<std::string_view, std::vector<std::string>> EARLIER = {
        {"protocol", {}},
        {"hostname", {"protocol"}},
        {"port", {"protocol", "hostname"}},
        {"username", {}},
        {"password", {}},
        {"pathname", {"protocol", "hostname", "port"}},
        {"search", {"protocol", "hostname", "port", "pathname"}},
        {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
    };
    const json& args = entry["pattern"];
    const bool dict = !args.empty() && args[0].is_object();
    // Stays empty when there is no base or when it does not parse, and the component then falls
    // back to "*" at the end.
    std::optional<url::Url> base;
    if (dict && args[0].contains("baseURL") && !args[0]["baseURL"].get<std::string>().empty()) {
        if (auto parsed = url::parse(args[0]["baseURL"].get<std::string>()))
            base = std::move(*parsed);
    } else if (args.size() > 1 && args[1].is_string()) {
        if (auto parsed = url::parse(args[1].get<std::string>())) base = std::move(*parsed);
    }
    // The order of the checks is a priority: the case's own list of empty components, then a value
    // written in the dictionary, then the cut-off by an earlier component, then the base, and last
    // the wildcard.
    if (in_list(entry, "exactly_empty_components", component)) return "";
    const std::string key(component);
    if (dict && args[0].contains(key) && !args[0][key].get<std::string>().empty()) {
        return args[0][key].get<std::string>();
    }
    if (dict) {
        for (const auto& earlier : EARLIER.at(component)) {
            if (args[0].contains(earlier)) return "*";
        }
    }
    // User name and password are not taken from the base, so they end up as "*" here even when the
    // base has them.
    if (base && component != "username" && component != "password") {
        if (component == "protocol") return std::string(base->scheme());
        if (component == "hostname") return std::string(base->hostname());
        if (component == "port") return std::string(base->port());
        if (component == "pathname") return std::string(base->pathname());
        if (component == "search") return std::string(base->query().value_or(""));
        return std::string(base->fragment().value_or(""));
    }
    return "*";
}

using GroupMap = std::map<std::string, std::optional<std::string>>;

std::string show(const GroupMap& groups) {
    json j = json::object();
    for (const auto& [k, v] : groups)
        j[k] = v ? json(*v) : json(nullptr);
    return j.dump();
}

class Case {
  public:
    // Keeps a reference and no copy, so the JSON entry has to outlive the object.
    Case(const json& entry) : entry_(entry) {}

    // Empty when the case passes; otherwise what differed.
    std::string run() {
        const json& args = entry_["pattern"];
        const bool ctor_error =
            entry_.contains("expected_obj") && entry_["expected_obj"] == "error";
        auto pattern = construct(args);
        // Decided first, because an expected error leaves no pattern to check and an unexpected
        // one ends the case with its message.
        if (ctor_error) {
            return pattern ? "constructor succeeded, expected an error" : "";
        }
        if (!pattern) return "constructor failed: " + pattern.error();
        // A missing expected_obj acts as an empty object, so each component is then compared with
        // its default.
        const json expected_obj = entry_.value("expected_obj", json::object());
        for (const char* component : COMPONENTS) {
            const std::string expected = expected_obj.contains(component)
                                             ? expected_obj[component].get<std::string>()
                                             : default_pattern(entry_, component);
            const std::string& actual = component_of(*pattern, component);
            if (actual != expected) {
                return std::string(component) + " pattern is \"" + actual + "\", expected \"" +
                       expected + "\"";
            }
        }
        // Cases without this key test construction only.
        if (!entry_.contains("expected_match")) return "";
        const json inputs = entry_.value("inputs", json::array());
        const json& expected_match = entry_["expected_match"];
        const ExecOutcome outcome = call_exec(*pattern, inputs);
        if (expected_match == "error") {
            // Both calls must fail; one success is enough to report a difference.
            if (outcome.exec || outcome.test) return "exec/test succeeded, expected an error";
            return "";
        }
        if (!outcome.exec) return "exec failed: " + outcome.exec.error();
        if (!outcome.test) return "test failed: " + outcome.test.error();
        // A null expected match means no match. test() is held to that first and exec() right
        // after, which also proves that the two agree.
        if (*outcome.test != !expected_match.is_null()) {
            return std::string("test() is ") + (*outcome.test ? "true" : "false");
        }
        const auto& result = *outcome.exec;
        if (expected_match.is_null()) return result ? "exec() matched, expected null" : "";
        if (!result) return "exec() gave null";
        if (auto d = check_inputs(*result, expected_match, inputs, outcome.dictionary);
            !d.empty()) {
            return d;
        }
        for (const char* component : COMPONENTS) {
            if (auto d = check_component(*result, expected_match, component); !d.empty()) return d;
        }
        return "";
    }

  private:
    std::string check_inputs(const url::UrlPatternResult& result, const json& expected_match,
                             const json& inputs, bool dictionary) const {
        // A dictionary input is the caller's own object; results carry only string inputs.
        if (dictionary) return result.inputs.empty() ? "" : "inputs of a dictionary input";
        // Without inputs of its own, the expected match has to repeat the inputs that the case
        // passed in.
        const json expected = expected_match.value("inputs", inputs);
        if (result.inputs.size() != expected.size()) return "inputs differ in length";
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (result.inputs[i] != expected[i].get<std::string>()) return "inputs differ";
        }
        return "";
    }

    std::string check_component(const url::UrlPatternResult& result, const json& expected_match,
                                const char* component) const {
        std::string input;
        GroupMap groups;
        if (expected_match.contains(component)) {
            const json& e = expected_match[component];
            input = e["input"].get<std::string>();
            for (const auto& [k, v] : e["groups"].items()) {
                groups[k] = v.is_null() ? std::nullopt : std::optional(v.get<std::string>());
            }
        } else if (!in_list(entry_, "exactly_empty_components", component)) {
            // An unlisted component is expected to have empty input. Its pattern is then normally
            // "*", whose unnamed group "0" captures the empty string; a component listed as
            // exactly empty has the pattern "" and so no group at all.
            groups["0"] = "";
        }
        const url::UrlPatternComponentResult& actual = result_of(result, component);
        GroupMap actual_groups;
        for (const auto& [k, v] : actual.groups) {
            // The map would silently keep one of two groups with the same name, so a failed
            // insertion is reported.
            if (!actual_groups.emplace(k, v).second) return "duplicate group " + k;
        }
        if (actual.input != input) {
            return std::string(component) + " input is \"" + actual.input + "\", expected \"" +
                   input + "\"";
        }
        if (actual_groups != groups) {
            return std::string(component) + " groups are " + show(actual_groups) + ", expected " +
                   show(groups);
        }
        return "";
    }

    const json& entry_;
};

// Identifies a case by its arguments and not by its position, so skips stay valid when cases are
// added or moved. The JSON library sorts object keys, so equal arguments give equal text.
std::string case_key(const json& entry) {
    json key = json::object();
    key["pattern"] = entry["pattern"];
    if (entry.contains("inputs")) key["inputs"] = entry["inputs"];
    return key.dump();
}

// Lines of the skip file: a JSON array [case key, reason]; "#" starts a comment line.
std::optional<std::map<std::string, std::string>> read_skips(const std::string& path) {
    std::map<std::string, std::string> skips;
    const auto text = read_file(path);
    // A missing skip file just means no skips, while a bad line gives nullopt and makes main()
    // stop with 1.
    if (!text) return skips;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        try {
            const json j = json::parse(line);
            // The key is parsed and dumped again, so spacing and key order in the skip file do not
            // matter when it is compared with case_key().
            skips[j.at(0).dump()] = j.at(1).get<std::string>();
        } catch (const json::exception& e) {
            std::cerr << "bad line in " << path << ": " << line << "\n";
            return std::nullopt;
        }
    }
    return skips;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string data_path =
        argc > 1 ? argv[1] : std::string(MV_WPT_DIR) + "/urlpatterntestdata.json";
    const std::string skip_path = argc > 2 ? argv[2] : std::string(MV_URL_PATTERN_SKIPS);
    const auto text = read_file(data_path);
    if (!text) {
        std::cerr << "no test data at " << data_path << "\n";
        return 77;
    }
    json data;
    try {
        // The replacement must come before parsing, because the JSON parser rejects lone
        // surrogates and would refuse the whole file.
        data = json::parse(replace_lone_surrogates(*text));
    } catch (const json::exception& e) {
        std::cerr << "cannot read " << data_path << ": " << e.what() << "\n";
        return 1;
    }
    const auto skips = read_skips(skip_path);
    if (!skips) return 1;

    int passed = 0, failed = 0, skipped = 0;
    std::set<std::string> used_skips;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const json& entry = data[i];
        if (!entry.is_object()) continue;  // a comment
        const std::string key = case_key(entry);
        std::string difference;
        // Caught for each case, so one entry of an unexpected shape counts as a failure and the
        // rest still run.
        try {
            difference = Case(entry).run();
        } catch (const json::exception& e) {
            difference = std::string("malformed case: ") + e.what();
        }
        // The case has already run at this point, which is how a skip that is no longer needed can
        // be noticed and printed.
        if (const auto skip = skips->find(key); skip != skips->end()) {
            used_skips.insert(key);
            ++skipped;
            if (difference.empty()) std::cout << "SKIPPED BUT PASSES #" << i << " " << key << "\n";
            continue;
        }
        if (difference.empty()) {
            ++passed;
        } else {
            ++failed;
            std::cout << "FAIL #" << i << " " << key << "\n     " << difference << "\n";
        }
    }
    // A skip that fits no case is printed but does not affect the exit status, which depends on
    // failed cases alone.
    for (const auto& [key, reason] : *skips) {
        if (!used_skips.contains(key)) std::cout << "UNKNOWN SKIP " << key << "\n";
    }
    std::cout << passed << " passed, " << failed << " failed, " << skipped << " skipped\n";
    return failed > 0 ? 1 : 0;
}

// One compiled component of a URL pattern. Most components of real patterns are "*", a fixed
// text, or a fixed text around one "*" (a host suffix, a path prefix); those match by plain
// comparisons without allocating, and only the rest go through std::regex.
//
// Subjects are canonical URL components: ASCII, and without the line terminators that "." of a
// regular expression refuses (the URL parser drops tabs and newlines from every input), so the
// wildcard of the fast paths takes any run of bytes.
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "url/url_pattern_parser.h"

namespace url::pattern {

using Groups = std::vector<std::pair<std::string, std::optional<std::string>>>;

class Component {
  public:
    static base::Result<Component> compile(std::string_view input, Encoder encode,
                                           const Options& options);

    const std::string& pattern_string() const { return pattern_string_; }
    bool has_regexp_groups() const { return has_regexp_groups_; }

    bool matches(std::string_view subject) const;
    // "*" alone: every subject matches, so callers need not even fetch it.
    bool matches_everything() const {
        return kind_ == Kind::Wildcard && head_.empty() && tail_.empty();
    }
    // The named groups of a match, in the order of the pattern, or none.
    std::optional<Groups> exec(std::string_view subject) const;

    // Whether the component (of a protocol) matches any special scheme.
    bool matches_special_scheme() const;

  private:
    enum class Kind : std::uint8_t {
        Exact,     // the subject is head_
        Wildcard,  // head_, then any run, then tail_
        Regexp,
    };
    bool equal(std::string_view a, std::string_view b) const;
    bool wildcard_middle(std::string_view subject, std::string_view& middle) const;

    Kind kind_ = Kind::Exact;
    bool ignore_case_ = false;
    bool has_regexp_groups_ = false;
    std::string pattern_string_;
    std::string head_, tail_;
    std::vector<std::string> names_;
    // Regexp kind: the capture number of each name, and whether an empty capture stands for a
    // group that did not take part (an optional group's empty iteration, which ECMAScript
    // rejects and std::regex keeps).
    std::vector<std::size_t> captures_;
    std::vector<bool> empty_means_unmatched_;
    bool backtracking_ = false;
    std::regex regex_;
};

}  // namespace url::pattern

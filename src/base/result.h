// A value or an error text, for failures whose text is all that goes on: to the page, the user
// or the log. A caller that branches on the kind of failure gets a typed enum with its word
// function instead; README.md beside this file says which layer uses which.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace base {

// A value or one error text.
template <class T>
using Result = std::expected<T, std::string>;

// Success or one error text.
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
    return std::unexpected(std::move(text));
}

}  // namespace base

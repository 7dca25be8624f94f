// The one failure vocabulary of the project: a value or an error, never an exception across
// module boundaries. Texts are the error texts the page or the log receives.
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

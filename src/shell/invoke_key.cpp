// The invoke key: 128 random bits written as 20 Z85 characters.
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/die.h"
#include "shell/app.h"

namespace shell {

namespace {
// A character's position is its base-85 digit, so the order matters as much as the set.
constexpr char Z85[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
}

std::string generate_invoke_key() {
    unsigned char bytes[16];
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until all 16 are filled.
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            base::die(std::string("failed to read the random source: ") + std::strerror(errno),
                      base::ABORT);
        }
        got += static_cast<std::size_t>(n);
    }
    std::string key;
    key.reserve(20);
    for (std::size_t i = 0; i < sizeof bytes; i += 4) {
        std::uint32_t v = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | bytes[i + 3];
        char chunk[5];
        // Division yields the lowest digit first, so the chunk is filled from its end. Five digits
        // suffice because 85^5 exceeds 2^32. For v = 86 the chunk is "00011".
        for (int j = 4; j >= 0; --j) {
            chunk[j] = Z85[v % 85];
            v /= 85;
        }
        key.append(chunk, 5);
    }
    return key;
}

}  // namespace shell

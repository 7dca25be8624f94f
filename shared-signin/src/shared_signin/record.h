// The shared sign-in record: what every shell of the user reads from the one keyring item.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace shared_signin {

// The platform's user id and a refresh token from which any shell gets a fresh session.
// Made by new_shared_record, or read back with read_shared_record and checked with
// shared_record_valid; `updated_at` is milliseconds since the Unix epoch.
struct SharedRecord {
    std::uint8_t v = 1;
    std::string user_id;
    std::string refresh_token;
    std::int64_t updated_at = 0;
};

// Every byte an ASCII letter, digit or one of + - . / = _ ~ (the empty text too).
bool is_token_text(std::string_view text);

// A record stamped now, or a failure when the user id (1..64 of [A-Za-z0-9_-]) or the token
// (16..4096 bytes of token text) breaks its rule.
base::Result<SharedRecord> new_shared_record(std::string_view user_id,
                                             std::string_view refresh_token);

// Version 1 and both texts within the rules of new_shared_record.
bool shared_record_valid(const SharedRecord& record);

// {"v":1,"user_id":...,"refresh_token":...,"updated_at":...}, no white space.
std::string shared_record_json(const SharedRecord& record);

// Reads the accepted text forms: an object with "v", "user_id", "refresh_token" in any order
// and optionally "updated_at" (others skipped, none of the four twice), or an array of three
// or four in that order. Any other shape, a fraction, a number out of range or trailing text: a
// failure. The rules are not checked here (shared_record_valid).
base::Result<SharedRecord> read_shared_record(std::string_view text);

}  // namespace shared_signin

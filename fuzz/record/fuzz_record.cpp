// Reads arbitrary bytes as a stored shared sign-in record and compares the answer with a
// reference reader built on the JSON library's document parser. Whatever is read must write
// back to a text that reads as the same record. The first bytes also build a fresh record,
// which must survive its own text form.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shared_signin/record.h"

namespace {

using json = nlohmann::json;

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
    std::abort();
}

// A JSON integer (not a fraction, not out of 64-bit range) within [min, max].
std::optional<std::int64_t> integer_in(const json& value, std::int64_t min, std::int64_t max) {
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(max)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) {
        const auto i = value.get<std::int64_t>();
        if (i < min || i > max) return std::nullopt;
        return i;
    }
    return std::nullopt;
}

// The accepted forms, written from the record's rules with the document parser.
std::optional<shared_signin::SharedRecord> reference(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;  // not white space
    static const std::set<std::string> FIELDS = {"v", "user_id", "refresh_token", "updated_at"};
    std::set<std::string> seen;
    bool twice = false;
    auto note_keys = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1) {
            const auto& key = parsed.get_ref<const std::string&>();
            if (FIELDS.count(key) && !seen.insert(key).second) twice = true;
        }
        return true;
    };
    const json doc = json::parse(text, note_keys, false);
    if (doc.is_discarded() || twice) return std::nullopt;

    const json *v = nullptr, *user = nullptr, *token = nullptr, *updated = nullptr;
    if (doc.is_object()) {
        auto at = [&](const char* key) { return doc.contains(key) ? &doc.at(key) : nullptr; };
        v = at("v"), user = at("user_id"), token = at("refresh_token"), updated = at("updated_at");
    } else if (doc.is_array()) {
        if (doc.size() < 3 || doc.size() > 4) return std::nullopt;
        v = &doc[0], user = &doc[1], token = &doc[2];
        if (doc.size() == 4) updated = &doc[3];
    } else {
        return std::nullopt;
    }
    if (!v || !user || !token || !user->is_string() || !token->is_string()) return std::nullopt;
    const auto version = integer_in(*v, 0, 255);
    if (!version) return std::nullopt;
    shared_signin::SharedRecord record;
    record.v = static_cast<std::uint8_t>(*version);
    record.user_id = user->get<std::string>();
    record.refresh_token = token->get<std::string>();
    if (updated) {
        const auto at = integer_in(*updated, std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max());
        if (!at) return std::nullopt;
        record.updated_at = *at;
    }
    return record;
}

bool same(const shared_signin::SharedRecord& a, const shared_signin::SharedRecord& b) {
    return a.v == b.v && a.user_id == b.user_id && a.refresh_token == b.refresh_token &&
           a.updated_at == b.updated_at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto read = shared_signin::read_shared_record(text);
    const auto expected = reference(text);
    if (read.has_value() != expected.has_value())
        fail(read ? "read a text the rules refuse" : "refused a text the rules accept", text);
    if (read) {
        if (!same(*read, *expected)) fail("read other values than the rules give", text);
        const std::string again = shared_signin::shared_record_json(*read);
        const auto back = shared_signin::read_shared_record(again);
        if (!back || !same(*back, *read)) fail("written form does not read back", again);
    }

    // A fresh record from the input: a user id up to the first NUL, the token after it.
    const std::size_t split = text.find('\0');
    if (split != std::string_view::npos) {
        if (auto fresh =
                shared_signin::new_shared_record(text.substr(0, split), text.substr(split + 1))) {
            if (!shared_signin::shared_record_valid(*fresh))
                fail("fresh record is not valid", text);
            const std::string stored = shared_signin::shared_record_json(*fresh);
            const auto back = shared_signin::read_shared_record(stored);
            if (!back || !same(*back, *fresh) || !shared_signin::shared_record_valid(*back))
                fail("fresh record does not read back", stored);
        }
    }
    return 0;
}

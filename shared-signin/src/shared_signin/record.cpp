#include "shared_signin/record.h"

#include <array>
#include <limits>

#include <nlohmann/json.hpp>

#include "shared_signin/runtime_folder.h"

namespace shared_signin {
namespace {

using json = nlohmann::json;

constexpr size_t USER_ID_MAX = 64;
constexpr size_t TOKEN_MIN = 16;
constexpr size_t TOKEN_MAX = 4096;

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool user_id_ok(std::string_view id) {
    if (id.empty() || id.size() > USER_ID_MAX) return false;
    for (char c : id) {
        if (!is_ascii_alnum(c) && c != '-' && c != '_') return false;
    }
    return true;
}

bool token_ok(std::string_view token) {
    return token.size() >= TOKEN_MIN && token.size() <= TOKEN_MAX && is_token_text(token);
}

enum Field : size_t { V, USER_ID, REFRESH_TOKEN, UPDATED_AT, FIELD_COUNT, OTHER = FIELD_COUNT };

constexpr std::array<std::string_view, FIELD_COUNT> FIELD_KEYS = {"v", "user_id", "refresh_token",
                                                                  "updated_at"};

// Reads the record's members as the parser meets them. Only the top-level container and its
// direct values matter; whatever lies inside a skipped member is passed over.
class RecordReader : public nlohmann::json_sax<json> {
  public:
    SharedRecord record;

    bool complete() const {
        return seen_[V] && seen_[USER_ID] && seen_[REFRESH_TOKEN] && (in_object_ || elements_ >= 3);
    }

    bool null() override { return scalar_is_wrong(); }
    bool boolean(bool) override { return scalar_is_wrong(); }
    bool binary(binary_t&) override { return false; }

    bool number_integer(number_integer_t value) override {
        if (!at_member()) return true;
        Field field = take_field();
        if (field == OTHER) return true;
        if (field == V) return value >= 0 && value <= 255 && set_v(value);
        if (field == UPDATED_AT) return (record.updated_at = value), true;
        return false;
    }

    bool number_unsigned(number_unsigned_t value) override {
        if (!at_member()) return true;
        Field field = take_field();
        if (field == OTHER) return true;
        if (field == V) return value <= 255 && set_v(static_cast<std::int64_t>(value));
        if (field == UPDATED_AT) {
            if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
                return false;
            record.updated_at = static_cast<std::int64_t>(value);
            return true;
        }
        return false;
    }

    // Fractions, exponents and integers too large for 64 bits arrive here.
    bool number_float(number_float_t, const string_t&) override { return scalar_is_wrong(); }

    bool string(string_t& value) override {
        if (!at_member()) return true;
        Field field = take_field();
        if (field == USER_ID) return (record.user_id = std::move(value)), true;
        if (field == REFRESH_TOKEN) return (record.refresh_token = std::move(value)), true;
        return field == OTHER;
    }

    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }

    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& key) override {
        if (depth_ != 1) return true;
        pending_ = OTHER;
        for (size_t i = 0; i < FIELD_COUNT; ++i) {
            if (key == FIELD_KEYS[i]) pending_ = static_cast<Field>(i);
        }
        if (pending_ == OTHER) return true;
        if (seen_[pending_]) return false;  // one of the four twice
        seen_[pending_] = true;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    int depth_ = 0;
    bool in_object_ = false;
    size_t elements_ = 0;
    Field pending_ = OTHER;
    std::array<bool, FIELD_COUNT> seen_{};

    // A value directly inside the top-level container.
    bool at_member() const { return depth_ == 1; }

    // The field the value at hand belongs to: the pending key's, or the array position's.
    Field take_field() {
        if (in_object_) {
            Field field = pending_;
            pending_ = OTHER;
            return field;
        }
        size_t index = elements_++;
        if (index >= FIELD_COUNT) return OTHER;  // too many elements: refused in close()
        seen_[index] = true;
        return static_cast<Field>(index);
    }

    bool scalar_is_wrong() {
        if (!at_member()) return depth_ > 1;  // a bare scalar at the top is no record
        return take_field() == OTHER;
    }

    bool set_v(std::int64_t value) {
        record.v = static_cast<std::uint8_t>(value);
        return true;
    }

    bool open(bool object) {
        if (depth_ == 0) {
            in_object_ = object;
        } else if (depth_ == 1 && take_field() != OTHER) {
            return false;  // a container where one of the four belongs
        }
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        return depth_ != 0 || in_object_ || elements_ <= FIELD_COUNT;
    }
};

}  // namespace

bool is_token_text(std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '+':
            case '-':
            case '.':
            case '/':
            case '=':
            case '_':
            case '~':
                continue;
            default:
                if (!is_ascii_alnum(c)) return false;
        }
    }
    return true;
}

base::Result<SharedRecord> new_shared_record(std::string_view user_id,
                                             std::string_view refresh_token) {
    if (!user_id_ok(user_id) || !token_ok(refresh_token)) return base::fail("invalid record");
    return SharedRecord{1, std::string(user_id), std::string(refresh_token), now_millis()};
}

bool shared_record_valid(const SharedRecord& record) {
    return record.v == 1 && user_id_ok(record.user_id) && token_ok(record.refresh_token);
}

std::string shared_record_json(const SharedRecord& record) {
    // Written by hand so the member order is fixed whatever the JSON library's object order.
    // A valid record is ASCII; replacing bad bytes only keeps the writer from throwing.
    auto quoted = [](const std::string& text) {
        return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
    };
    std::string out = "{\"v\":" + std::to_string(record.v);
    out += ",\"user_id\":" + quoted(record.user_id);
    out += ",\"refresh_token\":" + quoted(record.refresh_token);
    out += ",\"updated_at\":" + std::to_string(record.updated_at) + "}";
    return out;
}

base::Result<SharedRecord> read_shared_record(std::string_view text) {
    // The parser skips a byte order mark, which is not white space here.
    if (text.starts_with("\xEF\xBB\xBF")) return base::fail("not a record");
    RecordReader reader;
    try {
        if (!json::sax_parse(text, &reader, json::input_format_t::json, true))
            return base::fail("not a record");
    } catch (const json::exception&) {
        return base::fail("not a record");
    }
    if (!reader.complete()) return base::fail("not a record");
    return std::move(reader.record);
}

}  // namespace shared_signin

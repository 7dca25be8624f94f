/*
 * Checks how a shared sign-in record is made, written as JSON, read back and judged valid. Most
 * rules sit in tables: a parameterised test body receives one row at a time, compares the outcome
 * with the row's flag and looks at the fields only when a record came back. Reading and validity
 * are separate steps here. The reader takes the two-character token "t1" and version 2, while
 * shared_record_valid refuses short tokens and other versions, so a record that was read is not
 * yet known to be valid.
 */
#include "shared_signin/record.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "shared_signin/runtime_folder.h"

namespace shared_signin {
namespace {

// Ten letters and six digits make 16 characters, the shortest length the rules accept. Rows that
// append a bad character to it therefore fail because of that character and not because of the
// length.
const std::string TOKEN16 = "abcdefghij012345";

// One row for new_shared_record: the two texts that go in and whether a record must come out.
// `name` also becomes part of the test's name, so it has to be unique within its suite and may
// hold only letters, digits and underscores.
struct RecordCase {
    const char* name;
    std::string user_id;
    std::string token;
    bool accepted;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RecordCase& c, std::ostream* out) {
    *out << c.name;
}

class NewSharedRecord : public testing::TestWithParam<RecordCase> {};

TEST_P(NewSharedRecord, ChecksBothTexts) {
    const RecordCase& c = GetParam();
    // Read before the record is made, so that updated_at can be bracketed between this value and a
    // second reading afterwards. The exact time can't be predicted; the bracket holds as long as
    // the wall clock is not set back during the test.
    std::int64_t before = now_millis();
    auto record = new_shared_record(c.user_id, c.token);
    ASSERT_EQ(record.has_value(), c.accepted);
    // Refused rows end here, after the assertion above has confirmed the refusal. Going on would
    // dereference an empty optional.
    if (!record) return;
    EXPECT_EQ(record->v, 1);
    EXPECT_EQ(record->user_id, c.user_id);
    EXPECT_EQ(record->refresh_token, c.token);
    EXPECT_GE(record->updated_at, before);
    EXPECT_LE(record->updated_at, now_millis());
    EXPECT_TRUE(shared_record_valid(*record));
}

// The length rows stand in pairs on both sides of a limit: a user id of 64 passes and 65 fails, a
// token of 16 or 4096 passes and 15 or 4097 fails. The NUL row needs std::string(1, '\0'), because
// a plain "\0" literal would be appended as an empty string, leaving TOKEN16 unchanged and
// therefore accepted.
INSTANTIATE_TEST_SUITE_P(
    Rules, NewSharedRecord,
    testing::Values(RecordCase{"plain", "user_1-A", TOKEN16, true},
                    RecordCase{"id_of_64", std::string(64, 'u'), TOKEN16, true},
                    RecordCase{"id_of_65", std::string(65, 'u'), TOKEN16, false},
                    RecordCase{"empty_id", "", TOKEN16, false},
                    RecordCase{"id_with_dot", "user.name", TOKEN16, false},
                    RecordCase{"id_with_space", "user name", TOKEN16, false},
                    RecordCase{"id_non_ascii_letter", "us\xC3\xA9r", TOKEN16, false},
                    RecordCase{"token_of_16", "u", std::string(16, 't'), true},
                    RecordCase{"token_of_4096", "u", std::string(4096, 't'), true},
                    RecordCase{"token_of_15", "u", std::string(15, 't'), false},
                    RecordCase{"token_of_4097", "u", std::string(4097, 't'), false},
                    RecordCase{"token_all_marks", "u", "+-./=_~+-./=_~AZaz09", true},
                    RecordCase{"token_with_space", "u", TOKEN16 + " x", false},
                    RecordCase{"token_with_percent", "u", TOKEN16 + "%", false},
                    RecordCase{"token_with_high_byte", "u", TOKEN16 + "\x80", false},
                    RecordCase{"token_with_nul", "u", TOKEN16 + std::string(1, '\0'), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the alphabet is tested by is_token_text, not the length: the empty text passes here
// although new_shared_record wants at least 16 characters.
TEST(IsTokenText, AcceptsOnlyTheTokenAlphabet) {
    EXPECT_TRUE(is_token_text(""));
    EXPECT_TRUE(is_token_text("AZaz09+-./=_~"));
    // Each bad text follows two good letters, so a check that looked only at the first character
    // would be caught. The failure message prints the first byte as a number, since several of
    // them are invisible; where char is signed, 0xC3 shows as -61.
    for (std::string bad : {" ", "%", "\t", "\n", "!", "*", ":", "\xC3\xBC", "\x7F"}) {
        EXPECT_FALSE(is_token_text("ab" + bad)) << "byte " << int(bad[0]);
    }
}

TEST(SharedRecordJson, WritesFourMembersInOrderWithoutSpace) {
    // The token contains "/" because JSON allows it to be written as "\/" too; the expected text
    // requires it unescaped. The negative time checks that the sign is written. Whole strings are
    // compared, so member order and spacing are part of what is fixed.
    SharedRecord record{1, "user_1", "tok/en+=~.-_0123", -12};
    EXPECT_EQ(shared_record_json(record),
              R"({"v":1,"user_id":"user_1","refresh_token":"tok/en+=~.-_0123","updated_at":-12})");
    // This value needs more than 32 bits, so a writer that narrowed the time would fail here.
    record.updated_at = 1712345678901;
    EXPECT_EQ(
        shared_record_json(record),
        R"({"v":1,"user_id":"user_1","refresh_token":"tok/en+=~.-_0123","updated_at":1712345678901})");
}

// Runs a record through the writer and then the reader and expects all four fields back. The time
// comes from the clock, so it is compared with the first record's own value rather than a
// constant.
TEST(SharedRecordJson, ReadsBackWhatItWrites) {
    auto record = new_shared_record("someone", TOKEN16);
    ASSERT_TRUE(record);
    auto back = read_shared_record(shared_record_json(*record));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->v, 1);
    EXPECT_EQ(back->user_id, record->user_id);
    EXPECT_EQ(back->refresh_token, record->refresh_token);
    EXPECT_EQ(back->updated_at, record->updated_at);
}

// One row for read_shared_record. The defaults below are the values most of the accepted texts
// carry, so a row lists further fields only when it differs. Initialisation is positional: a row
// that sets updated_at has to spell out v, user_id and token first.
struct ReadCase {
    const char* name;
    std::string text;
    bool readable;
    int v = 1;
    std::string user_id = "u1";
    std::string token = "t1";
    // Zero is also what the reader must report when the text has no updated_at, as in the rows
    // "no_updated_at" and "array_of_three".
    std::int64_t updated_at = 0;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadSharedRecord : public testing::TestWithParam<ReadCase> {};

// Serves both the accepted and the refused table below. The text is printed on a mismatch, because
// the row's name alone doesn't show what was parsed.
TEST_P(ReadSharedRecord, AcceptsOnlyTheRecordForms) {
    const ReadCase& c = GetParam();
    auto record = read_shared_record(c.text);
    ASSERT_EQ(record.has_value(), c.readable) << c.text;
    if (!record) return;
    EXPECT_EQ(record->v, c.v);
    EXPECT_EQ(record->user_id, c.user_id);
    EXPECT_EQ(record->refresh_token, c.token);
    EXPECT_EQ(record->updated_at, c.updated_at);
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, ReadSharedRecord,
    testing::Values(
        ReadCase{"compact", R"({"v":1,"user_id":"u1","refresh_token":"t1","updated_at":5})", true,
                 1, "u1", "t1", 5},
        ReadCase{"any_order", R"({"refresh_token":"t1","updated_at":-5,"user_id":"u1","v":1})",
                 true, 1, "u1", "t1", -5},
        ReadCase{"white_space_between_tokens",
                 " \t\r\n{ \"v\" : 1 ,\n\"user_id\":\"u1\", \"refresh_token\" :\"t1\" }\n ", true},
        ReadCase{"no_updated_at", R"({"v":1,"user_id":"u1","refresh_token":"t1"})", true},
        ReadCase{"extra_members_skipped",
                 R"({"x":[1,{"v":2}],"v":1,"user_id":"u1","y":null,"refresh_token":"t1","x":1.5})",
                 true},
        ReadCase{"escapes_decoded", R"({"v":1,"user_id":"u\u0031","refresh_token":"t\/1"})", true,
                 1, "u1", "t/1"},
        ReadCase{"other_version_is_readable", R"({"v":2,"user_id":"u1","refresh_token":"t1"})",
                 true, 2},
        ReadCase{"v_255", R"({"v":255,"user_id":"u1","refresh_token":"t1"})", true, 255},
        ReadCase{"v_0", R"({"v":0,"user_id":"u1","refresh_token":"t1"})", true, 0},
        ReadCase{"updated_at_max",
                 R"({"v":1,"user_id":"u1","refresh_token":"t1","updated_at":9223372036854775807})",
                 true, 1, "u1", "t1", INT64_MAX},
        ReadCase{"updated_at_min",
                 R"({"v":1,"user_id":"u1","refresh_token":"t1","updated_at":-9223372036854775808})",
                 true, 1, "u1", "t1", INT64_MIN},
        ReadCase{"array_of_three", R"([1,"u1","t1"])", true},
        ReadCase{"array_of_four", R"( [ 1 , "u1" , "t1" , 77 ] )", true, 1, "u1", "t1", 77}),
    [](const auto& info) { return std::string(info.param.name); });

// Numbers must be written as integers: 1.0 and 1e0 are refused although both equal 1. Out-of-range
// values are refused, not wrapped; 18446744073709551616 is 2^64 and would turn into 0 if cut to 64
// bits. A known member given twice is refused even when both values agree, as in "v_twice".
// Nothing but JSON white space may surround the value, which rules out a byte order mark and a
// form feed, and an array must have three or four elements.
INSTANTIATE_TEST_SUITE_P(
    Refused, ReadSharedRecord,
    testing::Values(
        ReadCase{"empty", "", false}, ReadCase{"not_json", "hello", false},
        ReadCase{"bare_number", "1", false}, ReadCase{"bare_string", R"("u1")", false},
        ReadCase{"null", "null", false},
        ReadCase{"missing_v", R"({"user_id":"u1","refresh_token":"t1"})", false},
        ReadCase{"missing_user_id", R"({"v":1,"refresh_token":"t1"})", false},
        ReadCase{"missing_token", R"({"v":1,"user_id":"u1"})", false},
        ReadCase{"v_as_string", R"({"v":"1","user_id":"u1","refresh_token":"t1"})", false},
        ReadCase{"v_with_fraction", R"({"v":1.0,"user_id":"u1","refresh_token":"t1"})", false},
        ReadCase{"v_with_exponent", R"({"v":1e0,"user_id":"u1","refresh_token":"t1"})", false},
        ReadCase{"v_256", R"({"v":256,"user_id":"u1","refresh_token":"t1"})", false},
        ReadCase{"v_negative", R"({"v":-1,"user_id":"u1","refresh_token":"t1"})", false},
        ReadCase{"v_null", R"({"v":null,"user_id":"u1","refresh_token":"t1"})", false},
        ReadCase{"v_true", R"({"v":true,"user_id":"u1","refresh_token":"t1"})", false},
        ReadCase{"user_id_number", R"({"v":1,"user_id":7,"refresh_token":"t1"})", false},
        ReadCase{"user_id_object", R"({"v":1,"user_id":{},"refresh_token":"t1"})", false},
        ReadCase{"token_array", R"({"v":1,"user_id":"u1","refresh_token":["t1"]})", false},
        ReadCase{"updated_at_fraction",
                 R"({"v":1,"user_id":"u1","refresh_token":"t1","updated_at":1.5})", false},
        ReadCase{"updated_at_string",
                 R"({"v":1,"user_id":"u1","refresh_token":"t1","updated_at":"5"})", false},
        ReadCase{"updated_at_too_large",
                 R"({"v":1,"user_id":"u1","refresh_token":"t1","updated_at":9223372036854775808})",
                 false},
        ReadCase{"updated_at_too_small",
                 R"({"v":1,"user_id":"u1","refresh_token":"t1","updated_at":-9223372036854775809})",
                 false},
        ReadCase{"updated_at_beyond_64_bits",
                 R"({"v":1,"user_id":"u1","refresh_token":"t1","updated_at":18446744073709551616})",
                 false},
        ReadCase{"user_id_twice", R"({"v":1,"user_id":"u1","refresh_token":"t1","user_id":"u2"})",
                 false},
        ReadCase{"v_twice", R"({"v":1,"v":1,"user_id":"u1","refresh_token":"t1"})", false},
        ReadCase{"updated_at_twice",
                 R"({"v":1,"user_id":"u1","refresh_token":"t1","updated_at":1,"updated_at":1})",
                 false},
        ReadCase{"trailing_text", R"({"v":1,"user_id":"u1","refresh_token":"t1"} x)", false},
        ReadCase{"second_value", R"({"v":1,"user_id":"u1","refresh_token":"t1"}{})", false},
        ReadCase{"byte_order_mark",
                 "\xEF\xBB\xBF{\"v\":1,\"user_id\":\"u1\",\"refresh_token\":\"t1\"}", false},
        ReadCase{"form_feed_is_no_white_space",
                 "\f{\"v\":1,\"user_id\":\"u1\",\"refresh_token\":\"t1\"}", false},
        ReadCase{"not_utf8", "{\"v\":1,\"user_id\":\"u\xFF\",\"refresh_token\":\"t1\"}", false},
        ReadCase{"array_of_two", R"([1,"u1"])", false},
        ReadCase{"array_of_five", R"([1,"u1","t1",5,6])", false},
        ReadCase{"array_empty", "[]", false},
        ReadCase{"array_wrong_order", R"(["u1",1,"t1"])", false},
        ReadCase{"array_nested", R"([[1],"u1","t1"])", false},
        ReadCase{"array_fraction", R"([1,"u1","t1",2.5])", false},
        ReadCase{"truncated", R"({"v":1,"user_id":"u1","refresh_token":"t1")", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SharedRecordValid, NeedsVersionOneAndBothRules) {
    SharedRecord good{1, "u1", TOKEN16, 0};
    EXPECT_TRUE(shared_record_valid(good));
    // Each copy of the good record changes a single field, so a refusal can only come from that
    // field. The good record itself has updated_at 0, which shows that a zero time does not make a
    // record invalid.
    SharedRecord other_version = good;
    other_version.v = 2;
    EXPECT_FALSE(shared_record_valid(other_version));
    SharedRecord short_token = good;
    short_token.refresh_token = "short";
    EXPECT_FALSE(shared_record_valid(short_token));
    SharedRecord bad_id = good;
    bad_id.user_id = "a.b";
    EXPECT_FALSE(shared_record_valid(bad_id));
}

}  // namespace
}  // namespace shared_signin

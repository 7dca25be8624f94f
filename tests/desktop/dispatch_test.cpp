/*
 * Checks how a command name finds its body, how a body's outcome becomes an answer, and how a
 * call's JSON arguments become typed values. The own commands and the access table are compared in
 * both directions, so a name added to one side alone fails. Calls are built in memory on a window
 * made from a null pointer, and no listed command body is run: the guard gets small lambdas, and
 * dispatch gets only names it must refuse. The argument tests pin the error texts first and then
 * the values read.
 */
#include "desktop/dispatch.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "context/access_table.h"
#include "shell/window.h"

namespace desktop {
namespace {

// Dispatch and the access table agree: every answered name is admitted, and every admitted own
// key is either answered or one that dispatch leaves to the shell.
TEST(ShellCommands, DispatchAndAccessTableAgree) {
    const auto table = context::build_access_table(own_command_names());
    ASSERT_TRUE(table) << table.error();
    std::set<std::string_view> answered;
    for (const ShellCommand& command : shell_commands()) {
        EXPECT_TRUE(table->allowed.contains(command.name)) << command.name;
        EXPECT_NE(command.body, nullptr) << command.name;
        // Compares addresses, not contents: the lookup must return the entry of the list itself,
        // which also means shell_commands() refers to the same storage on each call.
        EXPECT_EQ(find_shell_command(command.name), &command) << command.name;
        answered.insert(command.name);
    }
    // The set drops duplicates, so a name listed twice leaves it smaller than the list.
    EXPECT_EQ(answered.size(), shell_commands().size()) << "a name is listed twice";
    const std::set<std::string_view> unanswered(unanswered_commands().begin(),
                                                unanswered_commands().end());
    // These names are admitted but must not be found, otherwise dispatch would take a call that
    // the shell has to answer.
    for (std::string_view name : unanswered) {
        EXPECT_TRUE(table->allowed.contains(name)) << name;
        EXPECT_EQ(find_shell_command(name), nullptr) << name;
    }
    for (const auto& [key, grants] : table->allowed) {
        // Plugin keys are not own commands, so neither list needs to hold them.
        if (key.starts_with("plugin:")) continue;
        EXPECT_TRUE(answered.contains(key) || unanswered.contains(key)) << key;
    }
}

TEST(ShellCommands, MatchIsExactBytes) {
    // Near misses of one real name: other case, a space on either side, a letter less or more, a
    // dash for the underscore. The rest are names that belong to no listed command.
    for (const char* name :
         {"TTS_STOP", "tts_stop ", " tts_stop", "tts_sto", "tts_stopp", "Tts_stop", "tts-stop", "",
          "zefo_private_window", "zefo_devtools", "zefo_set_options", "plugin:app|version",
          "movri_signin", "movri_gate"}) {
        EXPECT_EQ(find_shell_command(name), nullptr) << '"' << name << '"';
    }
}

TEST(Dispatch, UnknownNameIsLeftUnanswered) {
    for (const char* name : {"TTS_STOP", "tts_stop ", "tts_sto", "zefo_devtools"}) {
        shell::Invocation call{shell::Window(nullptr)};
        call.command = name;
        call.payload = {{"text", "x"}};
        // False means not handled. The call is passed as an object that dispatch could change,
        // hence the checks that its name and payload are still whole.
        EXPECT_FALSE(dispatch_command(call)) << name;
        // Handed back as it came: the shell still owns and answers it.
        EXPECT_EQ(call.command, name);
        EXPECT_EQ(call.payload, (nlohmann::json{{"text", "x"}}));
    }
}

// Declared ahead of its definition further down. The default for bytes stands here only, as C++
// does not allow it to be repeated there.
shell::Invocation call_of(std::string command, nlohmann::json payload, bool bytes = false);

TEST(RunGuarded, AThrowIsAnsweredWithItsText) {
    // Turns either outcome into one string, a value as its JSON text and a failure as "error: "
    // plus its text, so that each case below is a single comparison.
    const auto answer = [](CommandBody body) {
        shell::Invocation call{shell::Window(nullptr)};
        call.command = "movri_window_ctl";
        const auto got = run_guarded(body, call);
        return got ? got->dump() : "error: " + got.error();
    };
    EXPECT_EQ(answer([](shell::Invocation&) -> base::Result<nlohmann::json> { return 7; }), "7");
    EXPECT_EQ(answer([](shell::Invocation&) -> base::Result<nlohmann::json> {
                  return base::fail("refused");
              }),
              "error: refused");
    EXPECT_EQ(answer([](shell::Invocation&) -> base::Result<nlohmann::json> {
                  throw std::runtime_error("worker gone");
              }),
              "error: worker gone");
    // Only the first 26 characters are compared, which leaves out the rest of the library's
    // wording. The payload keeps its default; the expected out_of_range error shows that this is
    // an object, since at() with a key on null throws a type error.
    EXPECT_EQ(answer([](shell::Invocation& call) -> base::Result<nlohmann::json> {
                  return call.payload.at("missing").get<int>();  // nlohmann's own throw
              }).substr(0, 26),
              "error: [json.exception.out");
    // A thrown int has no text of its own, so the answer is built from the command name.
    EXPECT_EQ(answer([](shell::Invocation&) -> base::Result<nlohmann::json> { throw 42; }),
              "error: movri_window_ctl: failed");
}

shell::Invocation call_of(std::string command, nlohmann::json payload, bool bytes) {
    shell::Invocation call{shell::Window(nullptr)};
    call.command = std::move(command);
    call.payload = std::move(payload);
    call.bytes_payload = bytes;
    return call;
}

// The texts the page receives for an argument that cannot be read.
TEST(ArgumentReaders, ErrorTexts) {
    using nlohmann::json;
    const char* missing_text =
        "invalid args `text` for command `tts_speak`: command tts_speak missing required key text";
    const char* bytes_text =
        "invalid args `text` for command `tts_speak`: command tts_speak expected a value for key "
        "text but the IPC call used a bytes payload";
    const std::string invalid_total = "invalid args `total` for command `movri_update_begin`: ";
    struct Case {
        const char* what;
        base::Status got;
        std::string expected;  // "" for success, else the text or its beginning
    };
    // Drops the value and keeps only success or the error text, so readers with different result
    // types fit in one array.
    auto status = [](const auto& result) -> base::Status {
        if (result) return {};
        return base::fail(result.error());
    };
    // A null payload counts as no arguments. A bytes payload is an error even for an optional key,
    // while a merely absent optional key succeeds. A fraction such as 9.5 is a valid number for
    // width, but 12.5 is refused for total, which must be whole and not negative.
    const Case cases[] = {
        {"text missing", status(call_of("tts_speak", json::object()).required_string("text")),
         missing_text},
        {"no arguments at all", status(call_of("tts_speak", nullptr).required_string("text")),
         missing_text},
        {"text null", status(call_of("tts_speak", {{"text", nullptr}}).required_string("text")),
         "invalid args `text` for command `tts_speak`: "},
        {"text a number", status(call_of("tts_speak", {{"text", 5}}).required_string("text")),
         "invalid args `text` for command `tts_speak`: "},
        {"bytes payload",
         status(call_of("tts_speak", json::array({1, 2}), true).required_string("text")),
         bytes_text},
        {"bytes payload, optional key",
         status(call_of("tts_speak", json::array({1}), true).optional_string("lang")),
         "invalid args `lang` for command `tts_speak`: command tts_speak expected a value for key "
         "lang but the IPC call used a bytes payload"},
        {"lang missing", status(call_of("tts_speak", {{"text", "x"}}).optional_string("lang")), ""},
        {"lang a boolean", status(call_of("tts_speak", {{"lang", true}}).optional_string("lang")),
         "invalid args `lang` for command `tts_speak`: "},
        {"width a string",
         status(call_of("movri_window_ctl", {{"width", "9"}}).optional_number("width")),
         "invalid args `width` for command `movri_window_ctl`: "},
        {"width a fraction",
         status(call_of("movri_window_ctl", {{"width", 9.5}}).optional_number("width")), ""},
        {"total negative",
         status(call_of("movri_update_begin", {{"total", -5}}).optional_u64("total")),
         invalid_total},
        {"total a fraction",
         status(call_of("movri_update_begin", {{"total", 12.5}}).optional_u64("total")),
         invalid_total},
        {"total a string",
         status(call_of("movri_update_begin", {{"total", "12"}}).optional_u64("total")),
         invalid_total},
        {"total whole",
         status(call_of("movri_update_begin", {{"total", 12}}).optional_u64("total")), ""},
        {"rate a string", status(read_speech_rate(call_of("tts_speak", {{"rate", "fast"}}))),
         "invalid args `rate` for command `tts_speak`: "},
        {"rate an object",
         status(read_speech_rate(call_of("tts_speak", {{"rate", json::object()}}))),
         "invalid args `rate` for command `tts_speak`: "},
    };
    for (const Case& c : cases) {
        if (c.expected.empty()) {
            EXPECT_TRUE(c.got) << c.what << ": " << c.got.error();
            continue;
        }
        // Must stop the test, because error() below needs a failed result.
        ASSERT_FALSE(c.got) << c.what;
        // An expected text ending in ": " is only a beginning: the reason after it is free in
        // wording but must not be empty. Any other text has to match in full.
        if (c.expected.ends_with(": ")) {
            EXPECT_TRUE(c.got.error().starts_with(c.expected)) << c.what << ": " << c.got.error();
            EXPECT_GT(c.got.error().size(), c.expected.size()) << c.what << ": no reason";
        } else {
            EXPECT_EQ(c.got.error(), c.expected) << c.what;
        }
    }
}

TEST(ArgumentReaders, ValuesRead) {
    const auto text = call_of("tts_speak", {{"text", "  salam "}}).required_string("text");
    ASSERT_TRUE(text);
    // The spaces around the word survive, so the reader does not trim.
    EXPECT_EQ(*text, "  salam ");
    const auto lang = call_of("tts_speak", {{"lang", nullptr}}).optional_string("lang");
    ASSERT_TRUE(lang);
    // Two separate checks: the read succeeded, and it found nothing. A null value counts as an
    // absent key, not as an error.
    EXPECT_EQ(*lang, std::nullopt);
    const auto width = call_of("x", {{"width", -3}}).optional_number("width");
    ASSERT_TRUE(width);
    EXPECT_EQ(*width, std::optional(-3.0));
    const auto total = call_of("x", {{"total", 0}}).optional_u64("total");
    ASSERT_TRUE(total);
    // Zero is a value that was given and must not be taken for a missing total.
    EXPECT_EQ(*total, std::optional<std::uint64_t>(0));
    const auto no_total = call_of("x", {{"total", nullptr}}).optional_u64("total");
    ASSERT_TRUE(no_total);
    EXPECT_EQ(*no_total, std::nullopt);
}

TEST(SpeechRate, MissingOrNullIsOneAnyNumberIsSinglePrecision) {
    using nlohmann::json;
    const std::pair<json, float> cases[] = {
        {json::object(), 1.0f},
        {{{"rate", nullptr}}, 1.0f},
        {{{"rate", 1}}, 1.0f},
        {{{"rate", 0.5}}, 0.5f},
        {{{"rate", -2}}, -2.0f},  // sign kept; the spd-say mapping clamps
                                  // later
        {{{"rate", 3u}}, 3.0f},
        {{{"rate", 1.1}}, 1.1f},
    };
    for (const auto& [payload, expected] : cases) {
        const auto rate = read_speech_rate(call_of("tts_speak", payload));
        ASSERT_TRUE(rate) << payload.dump() << ": " << rate.error();
        // Exact equality works because both sides are single precision: 1.1 from the JSON, held as
        // a double, rounds to the same float as 1.1f. Against the double 1.1 it would fail.
        EXPECT_EQ(*rate, expected) << payload.dump();
    }
}

}  // namespace
}  // namespace desktop

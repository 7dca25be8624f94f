#include "desktop/speech.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_env.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(SpdRate, MapsOntoMinus90To100) {
    // The result is (rate - 1) * 100, rounded and then held within -90 and 100. So 1.125 gives
    // 12.5 and becomes 13, 0.9375 gives -6.25 and becomes -6, and 3.0 gives 200 and becomes 100.
    // The tie rows are exact in binary, so they really test the rounding of halves.
    const std::pair<float, const char*> cases[] = {
        {1.0f, "0"},    {0.5f, "-50"},   {1.5f, "50"},   {2.0f, "100"},
        {3.0f, "100"},  {0.1f, "-90"},   {0.0f, "-90"},  {-4.0f, "-90"},
        {0.05f, "-90"}, {1.25f, "25"},   {1.125f, "13"}, {0.875f, "-13"},  // halves away from zero
        {1.0625f, "6"}, {0.9375f, "-6"}, {1e30f, "100"}, {-1e30f, "-90"},
    };
    for (const auto& [rate, expected] : cases) {
        EXPECT_EQ(rate_to_spd_rate(rate), expected) << rate;
    }
}

TEST(SpeechText, CutToFourHundredScalarValues) {
    EXPECT_EQ(cut_speech_text(std::string(401, 'a')), std::string(400, 'a'));
    EXPECT_EQ(cut_speech_text(std::string(400, 'a')), std::string(400, 'a'));
    std::string persian;
    for (int i = 0; i < 400; ++i)
        persian += "ب";  // two bytes each
    // These 400 letters take 800 bytes and must come through whole, so a limit counted in bytes
    // would fail here.
    EXPECT_EQ(cut_speech_text(persian), persian);
    EXPECT_EQ(cut_speech_text(persian + "پ"), persian);
    std::string wide;
    for (int i = 0; i < 401; ++i)
        wide += "\U0001F600";  // one scalar, two UTF-16 units
    // 400 characters of four bytes each remain. Counting UTF-16 units would keep only 200 of them,
    // or 800 bytes.
    EXPECT_EQ(cut_speech_text(wide).size(), 400u * 4);
    EXPECT_EQ(cut_speech_text(""), "");
}

TEST(SpdSayArguments, RateLanguagePartThenTheTextAfterDoubleDash) {
    struct Case {
        std::string text;
        std::optional<std::string> lang;
        float rate;
        Args expected;
    };
    // The language is cut at the first "-" or "_", so "fa-IR" gives "fa" and "-x" gives an empty
    // value that cannot be read as an option. An empty language keeps "-l" with an empty value,
    // while no language drops the option. The "--" ends the options, so a text such as "--help" is
    // spoken.
    const Case cases[] = {
        {"salam", "fa-IR", 1.0f, {"-r", "0", "-l", "fa", "--", "salam"}},
        {"hi", "en_US", 0.5f, {"-r", "-50", "-l", "en", "--", "hi"}},
        {"hi", "-x", 1.0f, {"-r", "0", "-l", "", "--", "hi"}},
        {"hi", "de", 3.0f, {"-r", "100", "-l", "de", "--", "hi"}},
        {"hi", "", 1.0f, {"-r", "0", "-l", "", "--", "hi"}},
        {"hi", std::nullopt, 1.0f, {"-r", "0", "--", "hi"}},
        {"  leading and trailing  ",
         std::nullopt,
         1.0f,
         {"-r", "0", "--", "  leading and trailing  "}},
        {"--help", "fa", 1.0f, {"-r", "0", "-l", "fa", "--", "--help"}},
        {"-o x", std::nullopt, 0.0f, {"-r", "-90", "--", "-o x"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(spd_say_speak_arguments(c.text, c.lang, c.rate), c.expected) << c.text;
    }
}

// A folder on PATH holding `which` and, optionally, a stand-in spd-say that writes each call's
// arguments (separated by 0x1f) as one line of a log file.
class SpeechProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together give each test its own folder, also when several test
        // processes run at once.
        dir_ = fs::temp_directory_path() /
               ("speech-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left over under the same name could bring along an old program or log.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // PATH will hold nothing but this folder, so the lookup tool has to be reachable from
        // inside it.
        fs::create_symlink("/usr/bin/which", dir_ / "which");
        log_ = dir_ / "calls.log";
        // Replaces PATH entirely, so that a spd-say installed on the machine is not found and the
        // tests without a program hold everywhere.
        env_.set("PATH", dir_.string());
        env_.set("SPEECH_LOG", log_.string());
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The script works with this bare PATH because it names its interpreter by full path and
    // printf is built into the shell.
    void install_stand_in() {
        const fs::path program = dir_ / "spd-say";
        std::ofstream(program)
            << "#!/bin/sh\n"
               "for a in \"$@\"; do printf '%s\\037' \"$a\"; done >> \"$SPEECH_LOG\"\n"
               "printf '\\n' >> \"$SPEECH_LOG\"\n";
        fs::permissions(program, fs::perms::owner_all);
    }
    void remove_stand_in() { fs::remove(dir_ / "spd-say"); }

    // A missing log gives an empty list. The separator after the last argument adds no extra
    // field, but an empty argument between two separators is kept as an empty string.
    std::vector<Args> calls() const {
        std::vector<Args> out;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) {
            Args args;
            std::stringstream fields(line);
            for (std::string field; std::getline(fields, field, '\x1f');)
                args.push_back(field);
            out.push_back(args);
        }
        return out;
    }
    // The speaking call is not waited for by the shell; wait here, bounded.
    std::vector<Args> calls_when(std::size_t count) const {
        // After ten seconds the calls seen so far are returned, so a shortfall shows up in the
        // caller's size check and not as a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        auto got = calls();
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            got = calls();
        }
        return got;
    }

    fs::path dir_, log_;
    test_support::ScopedEnv env_{};
};

TEST_F(SpeechProgram, SpeakStopsThenSpeaksWithoutWaiting) {
    install_stand_in();
    ASSERT_EQ(find_speech_backend(), "spd-say");
    const auto answer = tts_speak("  salam donya", std::string("fa-IR"), 1.0f);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->is_null());
    const auto got = calls_when(2);
    // Has to stop the test on failure, since the lines below index into the list.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (Args{"-C"}));
    // The leading blanks of the text arrive untouched; blanks matter only when the text has
    // nothing else.
    EXPECT_EQ(got[1], (Args{"-r", "0", "-l", "fa", "--", "  salam donya"}));
}

TEST_F(SpeechProgram, SpokenTextIsCut) {
    install_stand_in();
    // Goes through the whole command to show that the cut is applied there as well: 401 letters
    // in, 400 in the log.
    ASSERT_TRUE(tts_speak(std::string(401, 'a'), std::nullopt, 2.0f));
    const auto got = calls_when(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], (Args{"-r", "100", "--", std::string(400, 'a')}));
}

TEST_F(SpeechProgram, BlankTextStartsNothing) {
    install_stand_in();
    // The text includes an ideographic space, so the blank check has to cover more than ASCII.
    const auto answer = tts_speak(" \t\r\n\u3000", std::string("fa"), 1.0f);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->is_null());
    // There is no event to wait for when nothing should happen; the pause gives an unwanted run
    // time to reach the log.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(calls().empty());
}

TEST_F(SpeechProgram, WithoutProgram) {
    EXPECT_EQ(find_speech_backend(), std::nullopt);
    const auto spoken = tts_speak("salam", std::nullopt, 1.0f);
    ASSERT_FALSE(spoken);
    EXPECT_EQ(spoken.error(), "no tts backend");
    // Speaking without a program is an error, but stopping succeeds with null.
    const auto stopped = tts_stop();
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(stopped->is_null());
}

TEST_F(SpeechProgram, StopRunsMinusC) {
    install_stand_in();
    ASSERT_TRUE(tts_stop());
    EXPECT_EQ(calls(), (std::vector<Args>{{"-C"}}));  // waited for
}

// The answer is kept per process, so each case runs in a fresh process of its own.
TEST_F(SpeechProgram, AvailabilityIsLookedUpOncePerProcess) {
    // In this style each child starts the test binary anew and does not copy the running process,
    // so an answer already kept in the parent cannot reach it. SetUp runs again in the child as
    // well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The program is there for the first lookup and removed before the second, which must still
    // say true. The outcome is passed on as the exit code.
    EXPECT_EXIT(
        {
            install_stand_in();
            const bool first = tts_available();
            remove_stand_in();
            std::exit(first && tts_available() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The opposite order: the first lookup finds nothing, and installing the program afterwards
    // does not change the kept answer, although find_speech_backend now finds it.
    EXPECT_EXIT(
        {
            const bool first = tts_available();
            install_stand_in();
            const bool second = tts_available();
            // The other commands look afresh.
            std::exit(!first && !second && find_speech_backend() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SpeechProgram, FailingSpeakingStartAnswersTheSystemText) {
    // A stand-in that `which` finds but that cannot be executed.
    std::ofstream(dir_ / "spd-say") << "#!/nonexistent/interpreter\n";
    // The execute permission is needed for `which` to report the file, so that the failure comes
    // from starting the program and not from the lookup.
    fs::permissions(dir_ / "spd-say", fs::perms::owner_all);
    const auto answer = tts_speak("salam", std::nullopt, 1.0f);
    ASSERT_FALSE(answer);
    // The script file does exist; the system gives this error because the interpreter named in its
    // first line does not.
    EXPECT_EQ(answer.error(), "No such file or directory");
}

}  // namespace
}  // namespace desktop

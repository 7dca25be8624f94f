/*
 * Pins the table of shell commands, with the Runs value and a body for each name, and checks what
 * becomes of a name outside it. Two tests ask find_shell_command directly; the last one hands a
 * whole Invocation to dispatch_command. A command that is added, dropped or moved between AtOnce
 * and Async has to change in the expected list as well.
 */
#include "main/dispatch.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shell/window.h"

namespace desktop {
namespace {

TEST(ShellCommands, TheSeventeenNamesAndHowTheyRun) {
    const std::pair<const char*, Runs> expected[] = {
        {"tts_available", Runs::AtOnce},
        {"tts_stop", Runs::AtOnce},
        {"tts_speak", Runs::AtOnce},
        {"movri_gate_open", Runs::AtOnce},
        {"movri_gate_show", Runs::AtOnce},
        {"movri_app_ready", Runs::AtOnce},
        {"movri_update_begin", Runs::AtOnce},
        {"movri_update_chunk", Runs::AtOnce},
        {"movri_update_install", Runs::AtOnce},
        {"movri_open_app_window", Runs::AtOnce},
        {"movri_window_ctl", Runs::Async},
        {"movri_open_window", Runs::Async},
        {"movri_signin_mint", Runs::Async},
        {"movri_signin_share", Runs::Async},
        {"movri_signin_forget", Runs::Async},
        {"movri_signin_forget_here", Runs::Async},
        {"movri_signin_state", Runs::AtOnce},
    };
    // Catches a command that the table has and this list lacks; the loop walks only the list and
    // would not notice it.
    ASSERT_EQ(SHELL_COMMANDS.size(), std::size(expected));
    std::set<std::string_view> names;
    for (const auto& [name, runs] : expected) {
        const ShellCommand* command = find_shell_command(name);
        ASSERT_NE(command, nullptr) << name;
        EXPECT_EQ(command->name, name);
        EXPECT_EQ(command->runs, runs) << name;
        EXPECT_NE(command->body, nullptr) << name;
        names.insert(command->name);
    }
    // Equal sizes and distinct names together show that each table entry was looked up once.
    EXPECT_EQ(names.size(), SHELL_COMMANDS.size());
}

TEST(ShellCommands, MatchIsExactBytes) {
    // No trimming, case folding or prefix match: movri_gate misses although movri_gate_open
    // exists.
    for (const char* name :
         {"TTS_STOP", "tts_stop ", " tts_stop", "tts_sto", "tts_stopp", "Tts_stop", "tts-stop", "",
          "zefo_private_window", "zefo_devtools", "zefo_set_options", "plugin:app|version",
          "movri_signin", "movri_gate"}) {
        EXPECT_EQ(find_shell_command(name), nullptr) << '"' << name << '"';
    }
}

TEST(Dispatch, UnknownNameIsLeftUnanswered) {
    for (const char* name : {"TTS_STOP", "tts_stop ", "tts_sto", "zefo_devtools"}) {
        // A window without state will do, as the name alone must decide.
        shell::Invocation call{shell::Window(nullptr)};
        call.command = name;
        call.payload = {{"text", "x"}};
        EXPECT_FALSE(dispatch_command(call)) << name;
        // Handed back as it came: the shell still owns and answers it.
        EXPECT_EQ(call.command, name);
        EXPECT_FALSE(call.resolver.answered());
    }
}

}  // namespace
}  // namespace desktop

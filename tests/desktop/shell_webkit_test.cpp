// setup_shell and dispatch_command in a real application: the main window's page sees its
// globals, and the page's calls come back with the dispatcher's answers.
#include <brotli/encode.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "context/config.h"
#include "desktop/dispatch.h"
#include "desktop/setup.h"
#include "desktop/update.h"
#include "shell/app.h"
#include "support/loop_bound.h"
#include "support/scoped_env.h"
#include "support/xvfb_display.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The built-in page of this test: runs the calls and reports what it saw.
constexpr std::string_view TEST_PAGE = R"html(<!doctype html><meta charset="utf-8"><script>
const invoke = window.__MV_SHELL__.core.invoke;
const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
(async () => {
  const r = {};
  r.panelUrl = window.__MV_PANEL_URL;
  r.bootLang = window.__MV_BOOT_LANG;
  r.desktop = window.__MOVRI_DESKTOP__ === true;
  r.ready = await settle(invoke("movri_app_ready"));
  r.gate = await settle(invoke("movri_gate_show"));
  r.speakNoText = await settle(invoke("tts_speak", {}));
  r.speakBadRate = await settle(invoke("tts_speak", { text: "x", rate: "fast" }));
  r.available = await settle(invoke("tts_available"));
  r.speak = await settle(invoke("tts_speak", { text: "--help", lang: "fa-IR", rate: 1 }));
  r.ctlBadWidth = await settle(invoke("movri_window_ctl", { op: "size", width: "wide" }));
  r.mintNoAccess = await settle(invoke("movri_signin_mint", {}));
  r.totalNegative = await settle(invoke("movri_update_begin", { filename: "a.deb", total: -5 }));
  r.devtools = await settle(invoke("zefo_devtools"));
  await invoke("report", r);
})().catch((e) => invoke("report", { crashed: String(e) }));
</script>)html";

// Brotli bytes of the page, alive for the process.
const std::string& compressed_page() {
    // Compressed on the first call only. Later calls return the same string, so pointers into it
    // stay valid.
    static const std::string bytes = [] {
        std::string out(BrotliEncoderMaxCompressedSize(TEST_PAGE.size()), '\0');
        // Holds the buffer's capacity on the way in and the number of bytes written on the way
        // out, which is why the string is cut to it afterwards.
        std::size_t size = out.size();
        BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, TEST_PAGE.size(),
                              reinterpret_cast<const std::uint8_t*>(TEST_PAGE.data()), &size,
                              reinterpret_cast<std::uint8_t*>(out.data()));
        out.resize(size);
        return out;
    }();
    return bytes;
}

// A context whose access table admits the given keys from local pages in window "main".
shell::AppContext test_context(const std::vector<std::string>& keys) {
    shell::AppContext ctx;
    ctx.config.identifier = "org.example.desktoptest";
    ctx.names = context::make_shell_names();
    ctx.identity.name = "desktop-test";
    ctx.access.own_permissions = true;
    for (const std::string& key : keys) {
        shell::AccessGrant grant;
        grant.origin = shell::LocalOrigin{};
        grant.windows.push_back(*shell::LabelPattern::compile("main"));
        ctx.access.allowed[key].push_back(std::move(grant));
    }
    const std::string& page = compressed_page();
    // The entry holds only a pointer and a length, so the bytes have to outlive the table; the
    // static string does, a local one would not.
    ctx.assets = std::make_unique<shell::AssetTable>(std::vector<shell::AssetEntry>{
        {"/index.html", {reinterpret_cast<const unsigned char*>(page.data()), page.size()}}});
    return ctx;
}

// Has the shape that the page's settle helper gives a rejected call; a fulfilled one arrives under
// "ok" instead.
json err(std::string text) {
    return {{"err", std::move(text)}};
}

class ShellRun : public ::testing::Test {
  protected:
    void SetUp() override {
        test_support::XvfbDisplay::ensure();
        // The process id keeps test processes running side by side out of each other's folder.
        bin_ = fs::temp_directory_path() / ("desktop-shell-bin-" + std::to_string(::getpid()));
        fs::create_directories(bin_);
        // A stand-in speech program that records each call's arguments, one line per call.
        std::ofstream(bin_ / "spd-say")
            << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\037' \"$a\"; done >> \"$SPEECH_LOG\"\n"
               "printf '\\n' >> \"$SPEECH_LOG\"\n";
        // Without the execute permission the program could not be started from PATH.
        fs::permissions(bin_ / "spd-say", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        env_.set("PATH", bin_.string() + ":" + (path ? path : "/usr/bin:/bin"));
        env_.set("SPEECH_LOG", (bin_ / "calls.log").string());
        env_.set("MOVRI_SHARED_SIGNIN", "0");
        // The source of the "fa" that the page is expected to report as its boot language.
        env_.set("LC_ALL", "fa_IR.UTF-8");
    }
    void TearDown() override { fs::remove_all(bin_); }

    // Each argument in the log is followed by a 0x1f byte, which becomes a blank here, so every
    // line ends in one: a lone "-C" reads as "-C ". A log that does not exist yet gives an empty
    // list.
    std::vector<std::string> speech_calls() const {
        std::vector<std::string> out;
        std::ifstream in(bin_ / "calls.log");
        for (std::string line; std::getline(in, line);) {
            std::replace(line.begin(), line.end(), '\x1f', ' ');
            out.push_back(line);
        }
        return out;
    }

    fs::path bin_;
    // A member, so the variables stay in place for the whole test body and TearDown.
    test_support::ScopedEnv env_{};
};

TEST_F(ShellRun, MainWindowPageGetsItsGlobalsAndTheDispatchersAnswers) {
    // A scheme typed in capitals passes the start-address rule but loads the built-in page.
    const std::string start = "HTTPS://app.movri.io/app/x?q=\"a\\b'";
    // Filled in by the handler through references, so these are declared before the application
    // and outlive it.
    json report;
    std::string title, address;
    // Starts as false so that a missing UpdateSlot state fails the check just as a filled slot
    // does.
    bool slot_empty = false;
    // Stands in front of the real dispatcher and keeps only "report" for the test. The page sends
    // that call last, after every other answer has arrived, so this is where the loop can end.
    shell::InvokeHandler handler = [&](shell::Invocation& call) {
        if (call.command != "report") return dispatch_command(call);
        report = call.payload;
        // Title and address are read here because the window is still open during the call.
        title = call.window.title().value_or("(no title)");
        address = call.window.url().value_or("(no address)");
        if (auto slot = call.app->state<UpdateSlot>()) slot_empty = !slot->download.has_value();
        call.resolver.resolve(nullptr);
        call.app->exit(0);
        return true;
    };
    // The address contains a double quote, a backslash and an apostrophe. The page must report it
    // back unchanged, which tests the escaping in a real script engine.
    SetupCapture capture{"Test title", *panel::parse_start_address(start)};
    // Every command the page calls has to be listed, "report" included. zefo_devtools is granted
    // as well, so its "not found" answer cannot be mistaken for a refused access.
    shell::App app(test_context({"report", "movri_app_ready", "movri_gate_show", "tts_speak",
                                 "tts_available", "movri_window_ctl", "movri_signin_mint",
                                 "movri_update_begin", "zefo_devtools"}),
                   shell::generate_invoke_key(), handler,
                   [&](shell::App& a) { return setup_shell(a, capture); });
    test_support::Bound bound(app, 60);
    const int status = app.run_loop();
    ASSERT_EQ(status, 0) << "the page did not report within 60 s";
    // The page reports this key when its own script throws; the checks below would then only
    // produce misleading failures.
    ASSERT_FALSE(report.contains("crashed")) << report.dump(2);

    EXPECT_EQ(title, "Test title");
    EXPECT_EQ(address, "mvapp://localhost/index.html");
    EXPECT_TRUE(slot_empty);
    // Only the beginning of these messages is compared, because what follows describes the bad
    // value and its wording is not fixed here.
    const std::string prefix_rate = "invalid args `rate` for command `tts_speak`: ";
    const std::string prefix_width = "invalid args `width` for command `movri_window_ctl`: ";
    const std::string prefix_total = "invalid args `total` for command `movri_update_begin`: ";
    const std::pair<const char*, json> exact[] = {
        {"panelUrl", start},
        {"bootLang", "fa"},
        {"desktop", true},
        // A page of the built-in front end is not the panel's own page.
        {"ready", err("ready: not the application's own page")},
        {"gate", err("gate: not the application's own page")},
        {"speakNoText", err("invalid args `text` for command `tts_speak`: command tts_speak "
                            "missing required key text")},
        {"available", {{"ok", true}}},
        {"speak", {{"ok", nullptr}}},
        {"mintNoAccess", err("invalid args `access` for command `movri_signin_mint`: command "
                             "movri_signin_mint missing required key access")},
        {"devtools", err("Command zefo_devtools not found")},
    };
    // An absent field reads as null, so it shows up as a mismatch under its own name and does not
    // throw.
    for (const auto& [field, want] : exact)
        EXPECT_EQ(report.value(field, json()), want) << field;
    const std::pair<const char*, std::string> prefixed[] = {
        {"speakBadRate", prefix_rate},
        {"ctlBadWidth", prefix_width},  // answered by the async task
        {"totalNegative", prefix_total},
    };
    for (const auto& [field, prefix] : prefixed) {
        // A call that succeeded has no "err" key and gives an empty text, which fails the prefix
        // check.
        const std::string text = report.value(field, json()).value("err", "");
        EXPECT_TRUE(text.starts_with(prefix)) << field << ": " << report.value(field, json());
    }

    // The stop run, then the speaking run with the text after "--"; the latter is not waited
    // for by the shell, so wait here, bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits for a count of two and not for a fixed time, so the test goes on as soon as both lines
    // are there.
    while (speech_calls().size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Rate 1 becomes "0" and "fa-IR" becomes "fa". Exactly two lines also show that the calls with
    // a missing text and a bad rate started no program.
    EXPECT_EQ(speech_calls(), (std::vector<std::string>{"-C ", "-r 0 -l fa -- --help "}));
}

}  // namespace
}  // namespace desktop

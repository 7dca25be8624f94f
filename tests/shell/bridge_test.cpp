// The command bridge against real WebKitGTK: a front-end page calls commands through the page
// API and reports what it saw through an own command.
#include <atomic>
#include <memory>
#include <thread>

#include <webkit2/webkit2.h>

#include "webkit_harness.h"

namespace {

using nlohmann::json;

// Runs in the page: every call settles into {ok} or {err, type} so the report shows exactly what
// the promise gave.
constexpr char PAGE[] = R"html(<!doctype html>
<html><head><script>
window.__early = typeof window.__MV_SHELL__;
window.__initEarly = window.__init;
</script></head><body><script>
const S = window.__MV_SHELL__;
const invoke = S ? S.core.invoke : null;
async function settle(p) {
  try { return { ok: await p }; } catch (e) { return { err: e, type: typeof e }; }
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function main() {
  const r = { early: window.__early, initEarly: window.__initEarly };
  if (location.hash === "#refused") {
    r.echo = await settle(invoke("echo", { a: 1 }));
    r.version = await settle(invoke("plugin:app|version"));
    await invoke("report", r);
    return;
  }
  r.echo = await settle(invoke("echo", { a: 1 }));
  r.fails = await settle(invoke("fails"));
  r.notInTable = await settle(invoke("not_in_table"));
  r.unknownOwn = await settle(invoke("unknown_own"));
  r.tray = await settle(invoke("plugin:tray|new"));
  r.menu = await settle(invoke("plugin:menu|new"));
  r.windowNoBar = await settle(invoke("plugin:window"));
  r.version = await settle(S.app.getVersion());
  r.name = await settle(S.app.getName());
  r.identifier = await settle(S.app.getIdentifier());
  r.shellVersion = await settle(S.app.getShellVersion());
  r.channel = await settle(invoke("plugin:__channel|fetch", { id: 4242 }));
  r.title = await settle(S.window.getCurrentWindow().title());
  r.otherTitle = await settle(invoke("plugin:window|title", { label: "nobody" }));
  r.innerSize = await settle(S.window.getCurrentWindow().innerSize());
  r.queries = {};
  for (const q of ["get_all_windows", "scale_factor", "inner_position", "outer_position",
      "inner_size", "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused",
      "is_decorated", "is_resizable", "is_maximizable", "is_minimizable", "is_closable",
      "is_visible", "is_enabled", "title", "current_monitor", "primary_monitor",
      "monitor_from_point", "available_monitors", "cursor_position", "theme", "is_always_on_top",
      "activity_name", "scene_identifier", "internal_toggle_maximize"])
    r.queries[q] = await settle(invoke("plugin:window|" + q, { x: 10, y: 10 }));
  r.webviews = await settle(invoke("plugin:webview|get_all_webviews"));
  r.join = await settle(invoke("plugin:path|join", { paths: ["a", "b/../c"] }));
  r.asyncEcho = await settle(invoke("async_echo", { v: 5 }));
  r.dropped = await settle(invoke("drop_me"));
  r.bytes = await settle(invoke("bytes", new Uint8Array([1, 2, 3])));

  // A call with a wrong key: WebKit's automatic reply carries no envelope, and nothing runs.
  const raw = window.webkit.messageHandlers.__mvShellIpc;
  r.forged = await Promise.race([
    raw.postMessage("x".repeat(40) + 'j"echo"\n' + JSON.stringify({ forged: true }))
      .then((v) => (v === undefined ? "undefined" : v)),
    sleep(3000).then(() => "timeout"),
  ]);

  const frame = document.createElement("iframe");
  frame.srcdoc = "<p>frame</p>";
  const loaded = new Promise((res) => (frame.onload = res));
  document.body.appendChild(frame);
  await loaded;
  r.frameApi = typeof frame.contentWindow.__MV_SHELL__;
  r.frameInit = typeof frame.contentWindow.__init;

  const got = [];
  const unlisten = await S.event.listen("ping", (e) => got.push([e.event, e.payload]));
  await invoke("emit_native");
  await S.event.emit("ping", { n: 2 });
  await S.event.emitTo("main", "ping", { n: 3 });
  await S.event.emitTo("elsewhere", "ping", { n: 4 });
  await sleep(400);
  await unlisten();
  await S.event.emit("ping", { n: 5 });
  await sleep(400);
  r.events = got;

  const asset = await fetch("/index.html");
  r.fetchAsset = [asset.status, asset.headers.get("content-type")];
  r.fetchMissing = (await fetch("/missing.css")).status;
  await invoke("report", r);
}
main().catch((e) => invoke("report", { crashed: String(e) }));
</script></body></html>)html";

// The same names as the page's own list, which fills r.queries; the two must change together. The
// list here gives the grants in run_bridge and later the expected number of answers, so a name
// present on one side only fails the test.
const std::vector<std::string> WINDOW_QUERIES = {"get_all_windows",    "scale_factor",
                                                 "inner_position",     "outer_position",
                                                 "inner_size",         "outer_size",
                                                 "is_fullscreen",      "is_minimized",
                                                 "is_maximized",       "is_focused",
                                                 "is_decorated",       "is_resizable",
                                                 "is_maximizable",     "is_minimizable",
                                                 "is_closable",        "is_visible",
                                                 "is_enabled",         "title",
                                                 "current_monitor",    "primary_monitor",
                                                 "monitor_from_point", "available_monitors",
                                                 "cursor_position",    "theme",
                                                 "is_always_on_top",   "activity_name",
                                                 "scene_identifier",   "internal_toggle_maximize"};

// What one run of the application leaves for the assertions. The handler writes the reports and
// the count while the loop runs; the tests read them after run_bridge has returned.
struct BridgeRun {
    // Window label and payload of each report call, in order of arrival. With two windows that
    // order is not fixed, so look entries up by label.
    std::vector<std::pair<std::string, json>> reports;
    // Echo calls whose payload says forged. The page sends that payload only with a wrong key, so
    // this has to stay 0.
    int forged_calls = 0;
    // Starts at -1 so that only a value returned by run_loop can read as the expected 0.
    int exit_status = -1;
};

// One application with the page in "main" and, when asked, in a window the table refuses.
BridgeRun run_bridge(bool with_refused_window) {
    // Declared before the app, because the handler holds it by reference and writes to it while
    // the loop runs.
    BridgeRun run;
    auto ctx = shell_test::context({shell_test::asset("/index.html", PAGE)});
    // The key not_in_table is absent, so the page's call to it meets the access refusal. In
    // contrast unknown_own, the tray key and the menu key are granted, which lets them past that
    // check and shows the refusals that come after it.
    for (const char* key : {"echo",
                            "fails",
                            "unknown_own",
                            "async_echo",
                            "drop_me",
                            "bytes",
                            "emit_native",
                            "plugin:tray|new",
                            "plugin:menu|new",
                            "plugin:app|version",
                            "plugin:app|name",
                            "plugin:app|identifier",
                            "plugin:app|shell_version",
                            "plugin:window|title",
                            "plugin:window|inner_size",
                            "plugin:path|join",
                            "plugin:event|listen",
                            "plugin:event|unlisten",
                            "plugin:event|emit",
                            "plugin:event|emit_to"})
        shell_test::grant(ctx.access, key, {"main"});
    // The window "plugin:window" with no "|" is granted, so that routing answers it.
    shell_test::grant(ctx.access, "plugin:window", {"main"});
    // Any window may report, since the window that is refused everything else still has to tell
    // what it saw.
    shell_test::grant(ctx.access, "report", {"*"});
    for (const auto& q : WINDOW_QUERIES)
        shell_test::grant(ctx.access, "plugin:window|" + q, {"main"});
    shell_test::grant(ctx.access, "plugin:webview|get_all_webviews", {"main"});
    // One report for each window. The handler ends the application at this count.
    std::size_t expected = with_refused_window ? 2 : 1;

    // Returns true for a call it has taken, whether the answer is given now, later or not at all.
    // False leaves the call to the shell, which answers unknown_own with "Command unknown_own not
    // found".
    auto handler = [&](shell::Invocation& inv) -> bool {
        shell::App& app = *inv.app;
        // Refers into the call itself, so it must not be read after a branch has moved the call
        // away. The else-if chain sees to that: no later comparison runs after async_echo or
        // drop_me.
        const std::string& c = inv.command;
        if (c == "echo") {
            // The default makes an ordinary echo such as {"a": 1} count as not forged.
            if (inv.payload.value("forged", false)) ++run.forged_calls;
            inv.resolver.resolve(inv.payload);
        } else if (c == "fails") {
            // The page's promise rejects with this very string, not with an Error object.
            inv.resolver.reject("boom");
        } else if (c == "async_echo") {
            // The answer may come after this handler has returned, so the call moves to the heap.
            // The shared pointer keeps it alive until the task has run and lets the lambda be
            // copied.
            auto moved = std::make_shared<shell::Invocation>(std::move(inv));
            app.spawn([moved] { moved->resolver.resolve(moved->payload["v"]); });
        } else if (c == "drop_me") {
            // The call is destroyed unanswered at the end of this branch. The page must not be
            // left waiting: it gets the error "command drop_me ended without an answer".
            shell::Invocation gone = std::move(inv);
        } else if (c == "bytes") {
            // Shows both how the payload travelled and what it became: the page's Uint8Array of 1,
            // 2, 3 arrives as a JSON array with bytes_payload set.
            inv.resolver.resolve({{"bytes", inv.bytes_payload}, {"payload", inv.payload}});
        } else if (c == "emit_native") {
            // Sent while the page still awaits emit_native, so n = 1 heads the page's event list,
            // before the 2 and 3 that it emits itself afterwards.
            app.emit("ping", {{"n", 1}});
            inv.resolver.resolve(nullptr);
        } else if (c == "report") {
            run.reports.emplace_back(inv.window.label(), inv.payload);
            inv.resolver.resolve(nullptr);
            // Exits only at the last expected report; leaving at the first would cut off a second
            // window that is still working.
            if (run.reports.size() == expected) app.exit(0);
        } else {
            return false;
        }
        return true;
    };
    // A window that cannot be built fails the setup, rather than leaving an application with no
    // page to report.
    auto setup = [&](shell::App& app) -> base::Status {
        shell::WindowSettings main;
        main.label = "main";
        main.url = "index.html";
        main.title = "Bridge test";
        main.inner_size = {640, 480};
        // Counts its own runs in the page. The first script in the head copies the count, so 1
        // there means that this script ran before the page's scripts and only once. In the iframe
        // the variable must be undefined.
        main.init_scripts = {{"window.__init = (window.__init || 0) + 1;"}};
        if (auto w = app.build_window(main); !w) return base::fail(w.error());
        if (with_refused_window) {
            // Title, size and init script stay the same; only label and address differ. The
            // fragment picks the page's short branch, which tries echo and the version and then
            // reports.
            shell::WindowSettings other = main;
            other.label = "other";
            other.url = "index.html#refused";
            if (auto w = app.build_window(other); !w) return base::fail(w.error());
        }
        return {};
    };
    // The context is moved in here, so each grant has to be made above this line.
    shell::App app(std::move(ctx), shell::generate_invoke_key(), handler, setup);
    // Declared after the app, so it is destroyed first, while the app it was given still exists.
    shell_test::Bound bound(app, 60);
    run.exit_status = app.run_loop();
    return run;
}

// The object that the page's settle() builds from a rejected promise. The type entry is the typeof
// of the rejection, so a match also proves that the page got a plain string.
json err(std::string text) {
    return {{"err", std::move(text)}, {"type", "string"}};
}
// The object that settle() builds from a fulfilled promise.
json ok(json value) {
    return {{"ok", std::move(value)}};
}

// The page makes its calls one after the other and sends all results in a single report, which is
// then compared field by field. For the events, the page listens to ping and must collect n = 1, 2
// and 3: number 4 is addressed to another label, and number 5 is emitted after unlisten.
TEST(Bridge, AnswersRefusesAndRoutesPageCalls) {
    test_support::XvfbDisplay::ensure();
    BridgeRun run = run_bridge(false);
    ASSERT_EQ(run.exit_status, 0);
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.reports[0].first, "main");
    const json& r = run.reports[0].second;
    // When the page's main() throws, it reports only the reason under this key; without this stop,
    // each row below would fail and hide it.
    ASSERT_FALSE(r.contains("crashed")) << r.dump(2);

    // The refusals tell where a call stopped. not_in_table has no grant and ends at the access
    // check; unknown_own passes it but is declined by the handler; tray, menu and the bare
    // plugin:window pass it and are refused by routing. The bare key has an empty command, hence
    // the odd "window." in its text.
    struct Expect {
        const char* field;
        json want;
    } table[] = {
        {"early", "object"},
        {"initEarly", 1},
        {"frameInit", "undefined"},
        {"echo", ok({{"a", 1}})},
        {"fails", err("boom")},
        {"notInTable", err("Command not_in_table not allowed by ACL")},
        {"unknownOwn", err("Command unknown_own not found")},
        {"tray", err("plugin tray not found")},
        {"menu", err("menu.new is not supported by this shell")},
        {"windowNoBar", err("window. is not supported by this shell")},
        {"version", ok("2.3.4")},
        {"name", ok("Shell-test")},
        {"identifier", ok("org.example.shelltest")},
        {"shellVersion", ok(shell::SHELL_VERSION)},
        {"channel", err("channel 4242 not found")},
        {"title", ok("Bridge test")},
        {"otherTitle", err("window nobody not found")},
        {"join", ok("a/c")},
        {"asyncEcho", ok(5)},
        {"dropped", err("command drop_me ended without an answer")},
        {"bytes", ok({{"bytes", true}, {"payload", {1, 2, 3}}})},
        {"forged", "undefined"},
        {"frameApi", "undefined"},
        {"events",
         json::array({json::array({"ping", {{"n", 1}}}), json::array({"ping", {{"n", 2}}}),
                      json::array({"ping", {{"n", 3}}})})},
        {"fetchAsset", json::array({200, "text/html"})},
        {"fetchMissing", 404},
    };
    // The null default turns a field that the page never set into a plain mismatch that carries
    // the field's name.
    for (const auto& e : table)
        EXPECT_EQ(r.value(e.field, json()), e.want) << e.field;
    // The forged message begins with forty x characters where a real one begins with the key. The
    // page sees only undefined, so this count is what shows that echo did not run.
    EXPECT_EQ(run.forged_calls, 0);

    // The window group's default set: answered from GTK, apart from the two mobile-only ones.
    const json& q = r["queries"];
    ASSERT_EQ(q.size(), WINDOW_QUERIES.size());
    for (const auto& name : WINDOW_QUERIES) {
        if (name == "activity_name" || name == "scene_identifier") {
            EXPECT_EQ(q[name], err("window." + name + " is not supported by this shell"));
            continue;
        }
        // Asks only that an answer came, whatever its value; the answers with a known value are
        // compared below.
        EXPECT_TRUE(q[name].contains("ok")) << name << ": " << q[name].dump();
    }
    // The braces make a JSON array, so this is the list ["main"] and not the string.
    EXPECT_EQ(q["get_all_windows"], ok({"main"}));
    EXPECT_EQ(q["is_visible"], ok(true));
    // A number that JSON writes as 1 still matches, because nlohmann compares integers and floats
    // by value.
    EXPECT_EQ(q["scale_factor"], ok(1.0));
    // Either theme will do, as it depends on the desktop's settings.
    EXPECT_TRUE(q["theme"] == ok("light") || q["theme"] == ok("dark"));
    const json& monitor = q["primary_monitor"]["ok"];
    EXPECT_EQ(monitor["size"], json({{"width", 1600}, {"height", 1200}}));
    // The page passes the point (10, 10), which lies on the only monitor, 1600 by 1200, so both
    // queries must describe the same one.
    EXPECT_EQ(q["monitor_from_point"], q["primary_monitor"]);
    EXPECT_EQ(q["available_monitors"], ok({monitor}));
    EXPECT_EQ(r["webviews"], ok({{{"label", "main"}, {"windowLabel", "main"}}}));

    // Inner size is the web view's area in physical pixels (scale 1 under Xvfb).
    EXPECT_EQ(r["innerSize"], ok({{"width", 640}, {"height", 480}}));
}

// Both windows load the same page, and main is granted the same two keys, so the refusals checked
// here follow from the label alone.
TEST(Bridge, RefusesEveryCallFromAWindowTheTableDoesNotName) {
    test_support::XvfbDisplay::ensure();
    BridgeRun run = run_bridge(true);
    ASSERT_EQ(run.exit_status, 0);
    ASSERT_EQ(run.reports.size(), 2u);
    for (const auto& [label, r] : run.reports) {
        // The reports come in whichever order the two pages finish.
        if (label != "other") continue;
        EXPECT_EQ(r["echo"], err("Command echo not allowed by ACL"));
        EXPECT_EQ(r["version"], err("Command plugin:app|version not allowed by ACL"));
        return;
    }
    // Reached only when no report carries the label. Without it the loop would simply run out and
    // the test would pass with nothing checked.
    ADD_FAILURE() << "no report from the refused window";
}

// A page outside the front end is a remote page: a grant for local pages does not admit it.
TEST(Bridge, ADataPageIsRemote) {
    test_support::XvfbDisplay::ensure();
    auto ctx = shell_test::context({});
    // The label main is granted, so the refusal can only come from where the page was loaded.
    shell_test::grant(ctx.access, "echo", {"main"});
    std::string seen;
    // Started in setup but joined after run_loop, so it has to live out here. A std::thread
    // destroyed while still joinable would end the program.
    std::thread watcher;
    auto setup = [&](shell::App& app) -> base::Status {
        shell::WindowSettings main;
        main.label = "main";
        // The page has no command it may report through, so it writes the outcome into its title:
        // "ok" or the text of the refusal.
        main.url =
            "data:text/html,<script>__MV_SHELL__.core.invoke('echo').then("
            "v=>document.title='ok',e=>document.title=e)</script>";
        auto w = app.build_window(main);
        if (!w) return base::fail(w.error());
        // The window handle is captured by value, because the local w ends with setup. The app and
        // the text are captured by reference and outlive the thread, which is joined below.
        watcher = std::thread([&app, w = *w, &seen] {
            // Looks at the title every 50 ms, at most 100 times, so for about five seconds. An
            // empty title counts as not yet set.
            for (int i = 0; i < 100 && seen.empty(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                (void)w.with_webview([&](WebKitWebView* view) {
                    const char* title = webkit_web_view_get_title(view);
                    // The title is null while the page has none, and a std::string must not be
                    // assigned from null.
                    if (title) seen = title;
                });
            }
            // Also reached when no title ever came, so that the test ends in a failed comparison
            // instead of a loop that keeps running.
            app.exit(0);
        });
        return {};
    };
    // No handler is given: the call has to be refused before one is needed.
    shell::App app(std::move(ctx), shell::generate_invoke_key(), nullptr, setup);
    shell_test::Bound bound(app, 60);
    EXPECT_EQ(app.run_loop(), 0);
    // The text is compared only after the thread that waits for it has ended.
    watcher.join();
    EXPECT_EQ(seen, "Command echo not allowed by ACL");
}

// A call's window handle speaks for the document that made the call: once the web view has
// committed another document, its page address is gone, while a new call's is the new page's.
TEST(Bridge, ACallersHandleSpeaksForItsDocumentOnly) {
    test_support::XvfbDisplay::ensure();
    auto ctx = shell_test::context(
        {shell_test::asset("/first.html",
                           "<script>__MV_SHELL__.core.invoke('keep').then(() => "
                           "location.href = 'second.html')</script>"),
         shell_test::asset("/second.html", "<script>__MV_SHELL__.core.invoke('check')</script>")});
    shell_test::grant(ctx.access, "keep", {"main"});
    shell_test::grant(ctx.access, "check", {"main"});
    // Keeps the first call's window handle beyond that call, so that the second page's call can
    // ask it again.
    std::optional<shell::Window> kept;
    std::vector<std::string> seen;
    // Puts an address or an error into one string, so that the whole course of the test can be
    // compared as a single list.
    auto address = [](const shell::Window& w) {
        auto got = w.page_address();
        return got ? *got : "error: " + got.error();
    };
    auto handler = [&](shell::Invocation& inv) -> bool {
        if (inv.command == "keep") {
            kept = inv.window;
            seen.push_back(address(*kept));
        } else if (inv.command == "check") {
            // By now second.html has replaced first.html. Three handles to the same window are
            // asked in turn: the one kept from the first call, the new call's own, and one fetched
            // from the app by label. Only the kept one is bound to the document that is gone.
            seen.push_back(address(*kept));
            seen.push_back(address(inv.window));
            seen.push_back(address(*inv.app->window("main")));
            inv.app->exit(0);
        } else {
            return false;
        }
        // Needed for the test to go on: first.html moves to second.html only once its keep call is
        // fulfilled, so without an answer check would never be called.
        inv.resolver.resolve(nullptr);
        return true;
    };
    shell::App app(std::move(ctx), shell::generate_invoke_key(), handler,
                   shell_test::main_window("first.html"));
    shell_test::Bound bound(app, 60);
    EXPECT_EQ(app.run_loop(), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "mvapp://localhost/first.html", "error: the calling page is gone",
                        "mvapp://localhost/second.html", "mvapp://localhost/second.html"}));
}

// Messages with the right invoke key but not of the page API's shape: dropped (the page sees
// WebKit's undefined) or answered with their refusal, and nothing runs.
TEST(Bridge, MessagesOfAnotherShapeAreDroppedOrRefused) {
    test_support::XvfbDisplay::ensure();
    // A fixed key in place of a generated one, because the page's text has to contain it. It has
    // the same length of twenty characters.
    const std::string key = "K0123456789abcdefghi";
    // The eight cases in order: the key alone; key and twenty more characters with nothing behind
    // them; no line break after the name; the letter q in place of j; a name without quotes; a
    // complete message; and the key inside an array and inside an object. The sixth is refused
    // too, although echo is granted to main. Refusals are read through e.message, since a raw
    // postMessage rejects with an Error object, unlike invoke.
    const std::string page = R"html(<script>
const raw = window.webkit.messageHandlers.__mvShellIpc, K = ")html" +
                             key + R"html(";
const cases = [K, K + "x".repeat(20), K + "x".repeat(20) + 'j"echo"', K + "x".repeat(20) + 'q"echo"\n{}',
               K + "x".repeat(20) + "jecho\n{}", K + "x".repeat(20) + 'j"echo"\n{}', [K], {k: K}];
(async () => {
  const out = [];
  for (const m of cases) {
    try { const v = await raw.postMessage(m); out.push(v === undefined ? "undefined" : ["ok", v]); }
    catch (e) { out.push(["error", e.message]); }
  }
  __MV_SHELL__.core.invoke("report", out);
})();
</script>)html";
    auto ctx = shell_test::context({shell_test::asset("/index.html", page)});
    shell_test::grant(ctx.access, "echo", {"main"});
    shell_test::grant(ctx.access, "report", {"main"});
    json report;
    int echoed = 0;
    auto handler = [&](shell::Invocation& inv) -> bool {
        // Counted before any answer, so a call that ran would show here whatever the page saw.
        if (inv.command == "echo") ++echoed;
        if (inv.command == "report") {
            report = inv.payload;
            inv.app->exit(0);
        }
        inv.resolver.resolve(nullptr);
        return true;
    };
    shell::App app(std::move(ctx), key, handler, shell_test::main_window("index.html"));
    shell_test::Bound bound(app, 60);
    EXPECT_EQ(app.run_loop(), 0);
    // Compared as a whole, so each entry must stand at the place of its case in the page's list.
    EXPECT_EQ(report, json::parse(R"([
        "undefined", "undefined", "undefined", "undefined",
        ["error", "the command key is not valid Unicode text"],
        ["error", "Command echo not allowed by ACL"],
        "undefined", "undefined"])"));
    EXPECT_EQ(echoed, 0);
}

}  // namespace

// Windows against real GTK and WebKitGTK: handles used from other threads, the registry, the
// end of the loop, and the start-up failure.
#include <atomic>
#include <filesystem>
#include <thread>

#include "shell/detail/core.h"
#include "webkit_harness.h"

namespace {

constexpr char PAGE[] = "<!doctype html><title>page</title><p>window test</p>";

// Polls `ready` for up to five seconds.
template <class F>
bool eventually(F&& ready) {
    for (int i = 0; i < 100; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

shell::WindowSettings settings(std::string label) {
    shell::WindowSettings s;
    s.label = std::move(label);
    s.url = "index.html";
    s.title = "t";
    s.inner_size = {400, 300};
    return s;
}

TEST(Window, HandlesWorkFromAnotherThreadAndFailOnceClosed) {
    test_support::XvfbDisplay::ensure();
    std::thread worker;
    std::vector<std::string> problems;
    auto check = [&](bool ok, std::string what) {
        if (!ok) problems.push_back(std::move(what));
    };
    std::atomic<int> destroyed{0};

    auto setup = [&](shell::App& app) -> base::Status {
        for (const char* label : {"main", "second"})
            if (auto w = app.build_window(settings(label)); !w) return base::fail(w.error());
        worker = std::thread([&] {
            shell::Window main = *app.window("main");
            check(eventually(
                      [&] { return main.url().value_or("") == "mvapp://localhost/index.html"; }),
                  "main loads the front-end page");

            check(main.set_inner_size(500, 420).has_value(), "set_inner_size");
            check(eventually([&] {
                      auto s = main.inner_size();
                      return s && s->width == 500 && s->height == 420;
                  }),
                  "inner size follows set_inner_size");

            check(main.hide().has_value() && main.is_visible() == base::Result<bool>(false),
                  "hide");
            check(main.show().has_value() && main.is_visible() == base::Result<bool>(true), "show");
            check(main.set_title("renamed").has_value() && main.title().value_or("") == "renamed",
                  "title");
            check(main.load_url("index.html#two").has_value(), "load_url");
            check(eventually([&] { return main.url().value_or("").ends_with("#two"); }),
                  "the new address is the current one");
            check(main.clear_all_browsing_data().has_value(), "clear_all_browsing_data");

            check(app.run_on_main([] { return 7; }) == base::Result<int>(7), "run_on_main value");
            base::Result<int> flat =
                app.run_on_main([]() -> base::Result<int> { return base::fail("inner"); });
            check(!flat && flat.error() == "inner", "run_on_main keeps an inner error as it is");

            auto third = app.build_window(settings("third"));
            check(third.has_value(), "build_window from a worker");
            auto twice = app.build_window(settings("third"));
            check(!twice && twice.error() == "a window with the label third already exists",
                  "a taken label is refused");

            std::vector<std::string> labels;
            for (const auto& w : app.windows())
                labels.push_back(w.label());
            check(labels == std::vector<std::string>{"main", "second", "third"}, "registry order");

            if (third) {
                check(third
                          ->on_window_event([&](const shell::WindowEvent& e) {
                              if (e.kind == shell::WindowEvent::Kind::Destroyed) ++destroyed;
                          })
                          .has_value(),
                      "on_window_event");
                check(third->close().has_value(), "close");
                check(third->url().error() == "window closed", "a closed window answers so");
                check(third->show().error() == "window closed", "every operation fails");
                check(!app.window("third").has_value(), "a closed window leaves the registry");
            }
            app.exit(5);
        });
        return {};
    };
    shell::App app(shell_test::context({shell_test::asset("/index.html", PAGE)}), "key", nullptr,
                   setup);
    shell_test::Bound bound(app, 60);
    int status = app.run_loop();
    if (worker.joinable()) worker.join();
    EXPECT_EQ(status, 5);
    for (const auto& p : problems)
        ADD_FAILURE() << p;
    EXPECT_EQ(destroyed, 1);

    // The loop is gone: handles and the main-thread bridge answer errors instead of blocking.
    std::thread late([&] {
        EXPECT_EQ(app.run_on_main([] { return 1; }).error(), shell::LOOP_GONE);
        EXPECT_FALSE(app.build_window(settings("late")).has_value());
        EXPECT_FALSE(app.post([] {}));
    });
    late.join();

    // The web views' data folder was made under XDG_DATA_HOME.
    EXPECT_TRUE(std::filesystem::is_directory(std::string(std::getenv("XDG_DATA_HOME")) +
                                              "/org.example.shelltest"));
}

TEST(Window, ClosingTheLastWindowEndsTheLoop) {
    test_support::XvfbDisplay::ensure();
    std::thread worker;
    auto setup = [&](shell::App& app) -> base::Status {
        auto w = app.build_window(settings("only"));
        if (!w) return base::fail(w.error());
        worker = std::thread([w = *w] { (void)w.close(); });
        return {};
    };
    shell::App app(shell_test::context({shell_test::asset("/index.html", PAGE)}), "key", nullptr,
                   setup);
    shell_test::Bound bound(app, 60);
    EXPECT_EQ(app.run_loop(), 0);
    if (worker.joinable()) worker.join();
}

TEST(Window, SetupFailureEndsTheLoopWithItsText) {
    test_support::XvfbDisplay::ensure();
    testing::internal::CaptureStderr();
    shell::App app(shell_test::context({}), "key", nullptr,
                   [](shell::App&) -> base::Status { return base::fail("no main window"); });
    shell_test::Bound bound(app, 60);
    int status = app.run_loop();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(status, 0);
    EXPECT_NE(err.find("Failed to setup app: no main window\n"), std::string::npos) << err;
}

TEST(Window, WindowsWithoutAnIconGetTheDefaultOne) {
    test_support::XvfbDisplay::ensure();
    static const std::vector<std::uint8_t> two_by_two(2 * 2 * 4, 0x80);
    static const std::vector<std::uint8_t> three_by_three(3 * 3 * 4, 0x40);
    auto ctx = shell_test::context({shell_test::asset("/index.html", PAGE)});
    ctx.default_window_icon = shell::Icon{2, 2, two_by_two};
    std::vector<int> widths;
    auto setup = [&](shell::App& app) -> base::Status {
        auto plain = app.build_window(settings("plain"));
        auto own = settings("own");
        own.icon = shell::Icon{3, 3, three_by_three};
        auto with_icon = app.build_window(own);
        if (!plain || !with_icon) return base::fail("build failed");
        for (const auto& w : {*plain, *with_icon}) {
            GdkPixbuf* icon = gtk_window_get_icon(w.state()->window);
            widths.push_back(icon ? gdk_pixbuf_get_width(icon) : 0);
        }
        app.exit(0);
        return {};
    };
    shell::App app(std::move(ctx), "key", nullptr, setup);
    shell_test::Bound bound(app, 60);
    EXPECT_EQ(app.run_loop(), 0);
    EXPECT_EQ(widths, (std::vector<int>{2, 3}));
}

}  // namespace

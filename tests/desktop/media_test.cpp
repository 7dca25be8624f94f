// The permission decision of the main window, and the media switches and the permission handler
// on a real web view.
#include "desktop/media.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/config.h"
#include "shell/app.h"
#include "support/loop_bound.h"
#include "support/xvfb_display.h"

namespace desktop {
namespace {

constexpr auto ALLOW = PermissionDecision::Allow;
constexpr auto DENY = PermissionDecision::Deny;
constexpr auto GEO = PermissionKind::Geolocation;
constexpr auto MEDIA = PermissionKind::UserMedia;
constexpr auto OTHER = PermissionKind::Other;

TEST(PermissionDecision, OnlyLocationAndCaptureForTheCapturedHost) {
    const std::optional<std::string> app = "app.movri.io";
    struct Case {
        // A view is enough here because the addresses in the table are string literals, which live
        // as long as the program.
        std::optional<std::string_view> current;
        std::optional<std::string> captured;
        PermissionKind kind;
        PermissionDecision expected;
    };
    // Allow needs both a location or capture request and a parsed host equal to the captured one,
    // byte for byte. Only the current address goes through the parser: "APP.Movri.IO" in it is
    // lowered and matches, while a captured "APP.movri.io" is compared as it stands and is
    // refused. An empty captured host does not match a file address, which has no host either.
    const Case cases[] = {
        {"https://app.movri.io/app/field-inventory?standalone=1", app, GEO, ALLOW},
        {"https://app.movri.io/app/field-inventory", app, MEDIA, ALLOW},
        {"https://app.movri.io/app/field-inventory", app, OTHER, DENY},
        // Only the host counts: another port or scheme of the same host is granted.
        {"https://app.movri.io:8443/x", app, MEDIA, ALLOW},
        {"http://app.movri.io/x", app, GEO, ALLOW},
        {"wss://app.movri.io/x", app, GEO, ALLOW},
        // The parser's host is compared, so letter case and dots as written do not matter...
        {"https://APP.Movri.IO/x", app, GEO, ALLOW},
        {"https://app.movri.io./x", app, GEO, DENY},
        // ...but nothing looser than equality passes.
        {"https://zefo.movri.io/x", app, GEO, DENY},
        {"https://movri.io/x", app, MEDIA, DENY},
        {"https://sub.app.movri.io/x", app, GEO, DENY},
        {"https://app.movri.io.example/x", app, GEO, DENY},
        {"https://foreign.example/x", app, MEDIA, DENY},
        {"https://user:pw@app.movri.io/x", app, GEO, ALLOW},
        // Nothing to compare: refused.
        {std::nullopt, app, GEO, DENY},
        {"", app, GEO, DENY},
        {"not an address", app, GEO, DENY},
        {"about:blank", app, MEDIA, DENY},
        {"data:text/html,x", app, GEO, DENY},
        {"file:///tmp/page.html", app, GEO, DENY},
        {"file:///tmp/page.html", std::string(""), GEO, DENY},
        {"https://app.movri.io/x", std::nullopt, GEO, DENY},
        {"https://app.movri.io/x", std::nullopt, MEDIA, DENY},
        {"https://app.movri.io/x", std::string("APP.movri.io"), GEO, DENY},
        {"https://app.movri.io/x", std::string("app.movri.io."), GEO, DENY},
        {"https://xn--bcher-kva.example/x", std::string("xn--bcher-kva.example"), GEO, ALLOW},
        {"https://bücher.example/x", std::string("xn--bcher-kva.example"), MEDIA, ALLOW},
        {"https://bücher.example/x", std::string("bücher.example"), MEDIA, DENY},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(permission_decision(c.current, c.captured, c.kind), c.expected)
            << c.current.value_or("(no address)") << " / " << c.captured.value_or("(no host)")
            << " / kind " << static_cast<int>(c.kind);
    }
}

// Holds a bare web view that sits in no window, which is enough for reading and changing its
// settings.
class MediaWebView : public ::testing::Test {
  protected:
    void SetUp() override {
        // The display has to exist first, since gtk_init_check fails without one.
        test_support::XvfbDisplay::ensure();
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        // A new widget comes with a floating reference; sinking it makes the fixture an owner, so
        // the pointer stays valid until TearDown lets go.
        view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    }
    void TearDown() override {
        // A failed assertion in SetUp leaves view_ null, and gtest calls TearDown even then.
        if (view_) {
            // Destroying comes before the unref because the fixture's own reference keeps the
            // object alive through the destroy call.
            gtk_widget_destroy(GTK_WIDGET(view_));
            g_object_unref(view_);
        }
    }
    WebKitWebView* view_ = nullptr;
};

TEST_F(MediaWebView, CaptureSwitchesOnAndNothingElse) {
    // The settings object belongs to the view and is not released here.
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    // These two are compared with their own earlier values and not with fixed ones, so the test
    // does not depend on the library's defaults.
    const bool javascript = webkit_settings_get_enable_javascript(settings);
    const bool developer = webkit_settings_get_enable_developer_extras(settings);
    // Media streams may be on by default; start from both off so the switch is seen.
    webkit_settings_set_enable_webrtc(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);

    enable_media_capture(view_);

    EXPECT_TRUE(webkit_settings_get_enable_webrtc(settings));
    EXPECT_TRUE(webkit_settings_get_enable_media_stream(settings));
    EXPECT_EQ(webkit_settings_get_enable_javascript(settings), javascript);
    EXPECT_EQ(webkit_settings_get_enable_developer_extras(settings), developer);
    enable_media_capture(nullptr);  // no web view: nothing happens
}

// Runs a whole application because the policy is installed on a shell window, not on a bare web
// view. One window stays open for the check and a second is closed first, to show that a window
// already gone is tolerated.
TEST(PermissionPolicy, ConnectsToTheWindowsWebView) {
    test_support::XvfbDisplay::ensure();
    shell::AppContext context;
    context.config.identifier = "org.example.mediatest";
    context.names = context::make_shell_names();
    context.assets = std::make_unique<shell::AssetTable>(std::vector<shell::AssetEntry>{});
    // The flag is a local captured by reference and read right after the call, so this relies on
    // with_webview running the callback before it returns. If the callback does not run, the
    // answer is false.
    auto pending = [](const shell::Window& window) {
        bool connected = false;
        (void)window.with_webview([&](WebKitWebView* view) {
            const guint signal = g_signal_lookup("permission-request", WEBKIT_TYPE_WEB_VIEW);
            // The 0 means no signal detail, and FALSE leaves blocked handlers out, so only a
            // handler that would really be called counts.
            connected = g_signal_has_handler_pending(view, signal, 0, FALSE);
        });
        return connected;
    };
    // Left empty if setup ends early. An empty optional is not equal to false, so a check that was
    // never made cannot pass as "no handler".
    std::optional<bool> before, after;
    auto setup = [&](shell::App& app) -> base::Status {
        auto build = [&](std::string label) {
            shell::WindowSettings settings;
            settings.label = std::move(label);
            settings.url = "about:blank";
            settings.visible = false;
            return app.build_window(std::move(settings));
        };
        auto main = build("main");
        auto gone = build("gone");
        if (!main || !gone) return base::fail("no window");
        // Taken before the install to show that building the window connects no handler itself;
        // otherwise the later true would prove nothing.
        before = pending(*main);
        install_permission_policy(std::string("app.movri.io"), *main);
        after = pending(*main);
        (void)gone->close();
        install_permission_policy(std::string("app.movri.io"), *gone);  // gone: nothing happens
        // Ends once the page has loaded, so that no web process starts after the display is gone.
        (void)main->with_webview([&](WebKitWebView* view) {
            // The plus sign turns the captureless lambda into a plain function pointer, which the
            // callback cast needs. The application travels as the raw data pointer and outlives
            // the loop in which the signal fires.
            g_signal_connect(view, "load-changed",
                             G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                 // The signal is also sent for the earlier stages of a load, and
                                 // only the last stage may end the loop.
                                 if (event == WEBKIT_LOAD_FINISHED)
                                     static_cast<shell::App*>(data)->exit(0);
                             }),
                             &app);
        });
        return {};
    };
    // The setup function writes to before and after by reference, so both are declared ahead of
    // the application and outlive it.
    shell::App app(std::move(context), shell::generate_invoke_key(), nullptr, setup);
    // Keeps a page that never finishes loading from hanging the test; the exit status then differs
    // from 0.
    test_support::Bound bound(app, 60);
    const int status = app.run_loop();
    ASSERT_EQ(status, 0) << "the page did not load within 60 s";
    EXPECT_EQ(before, false);
    EXPECT_EQ(after, true);
}

}  // namespace
}  // namespace desktop

#include "desktop/media.h"

#include <webkit2/webkit2.h>

#include "url/url.h"

namespace desktop {

namespace {

// What the handler owns: the captured host and a handle on the window it judges.
struct Policy {
    std::optional<std::string> host;
    shell::Window window;
};

PermissionKind kind_of(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::Geolocation;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return PermissionKind::UserMedia;
    return PermissionKind::Other;
}

// Decides on the address of the top-level page, not on the frame that asks, and on the page as
// committed: the web view's own address already names a page being loaded while the old one
// still runs and asks. Returning TRUE keeps the web view's default handling (and any later
// handler) from running.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    const auto& policy = *static_cast<const Policy*>(data);
    const auto page = policy.window.page_address();
    const auto current = page ? std::optional<std::string_view>(*page) : std::nullopt;
    if (permission_decision(current, policy.host, kind_of(request)) == PermissionDecision::Allow)
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

void release_policy(gpointer data, GClosure*) {
    delete static_cast<Policy*>(data);
}

}  // namespace

PermissionDecision permission_decision(std::optional<std::string_view> current_address,
                                       const std::optional<std::string>& captured_host,
                                       PermissionKind kind) {
    if (!current_address) return PermissionDecision::Deny;
    const auto current = url::parse(*current_address);
    if (!current || !current->has_host() || current->hostname().empty())
        return PermissionDecision::Deny;
    if (!captured_host || current->hostname() != *captured_host) return PermissionDecision::Deny;
    if (kind == PermissionKind::Geolocation || kind == PermissionKind::UserMedia)
        return PermissionDecision::Allow;
    return PermissionDecision::Deny;
}

void enable_media_capture(WebKitWebView* web_view) {
    if (web_view == nullptr) return;
    WebKitSettings* settings = webkit_web_view_get_settings(web_view);
    if (settings == nullptr) return;
    webkit_settings_set_enable_webrtc(settings, TRUE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
}

void install_permission_policy(std::optional<std::string> host, const shell::Window& window) {
    // A window that is gone has no web view to hook; nothing to do.
    (void)window.with_webview([&](WebKitWebView* web_view) {
        g_signal_connect_data(web_view, "permission-request", G_CALLBACK(on_permission_request),
                              new Policy{std::move(host), window}, release_policy, GConnectFlags{});
    });
}

}  // namespace desktop

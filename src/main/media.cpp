#include "main/media.h"

#include <webkit2/webkit2.h>

#include "url/url.h"

namespace desktop {

namespace {

using CapturedHost = std::optional<std::string>;

PermissionKind kind_of(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::Geolocation;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return PermissionKind::UserMedia;
    return PermissionKind::Other;
}

// Decides on the address of the top-level page, not on the frame that asks; returning TRUE
// keeps the web view's default handling (and any later handler) from running.
gboolean on_permission_request(WebKitWebView* web_view, WebKitPermissionRequest* request,
                               gpointer data) {
    const auto* host = static_cast<const CapturedHost*>(data);
    const char* uri = webkit_web_view_get_uri(web_view);
    const auto current = uri ? std::optional<std::string_view>(uri) : std::nullopt;
    if (permission_decision(current, *host, kind_of(request)) == PermissionDecision::Allow)
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

void release_host(gpointer data, GClosure*) {
    delete static_cast<CapturedHost*>(data);
}

}  // namespace

PermissionDecision permission_decision(std::optional<std::string_view> current_address,
                                       const std::optional<std::string>& captured_host,
                                       PermissionKind kind) {
    if (!current_address) return PermissionDecision::Deny;
    const auto current = web::parse(*current_address);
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

void install_permission_policy(std::optional<std::string> host, WebKitWebView* web_view) {
    if (web_view == nullptr) return;
    g_signal_connect_data(web_view, "permission-request", G_CALLBACK(on_permission_request),
                          new CapturedHost(std::move(host)), release_host, GConnectFlags{});
}

}  // namespace desktop

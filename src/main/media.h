// The main window's media and permission policy: media capture on, and permission requests
// granted only to the panel's own host.
#pragma once

#include <optional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace desktop {

// Switches WebRTC and media streams on in the web view's settings.
void enable_media_capture(WebKitWebView* web_view);

// Connects the permission handler with its own copy of the captured host (none: refuse all).
void install_permission_policy(std::optional<std::string> host, WebKitWebView* web_view);

}  // namespace desktop

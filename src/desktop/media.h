// The main window's media and permission policy: media capture on, and permission requests
// granted only to the panel's own host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/window.h"

typedef struct _WebKitWebView WebKitWebView;

namespace desktop {

// The kinds of permission request the policy tells apart; every other kind is Other.
enum class PermissionKind { Geolocation, UserMedia, Other };
enum class PermissionDecision { Allow, Deny };

// Location and capture devices for a top-level page on the captured host (host compared byte
// for byte; scheme and port not at all); everything else, and every missing part, is denied.
PermissionDecision permission_decision(std::optional<std::string_view> current_address,
                                       const std::optional<std::string>& captured_host,
                                       PermissionKind kind);

// Switches WebRTC and media streams on in the web view's settings.
void enable_media_capture(WebKitWebView* web_view);

// Connects the permission handler to the window's web view, with its own copy of the captured
// host (none: refuse all). Every request of the web view is then decided by
// permission_decision on the window's committed page and counts as handled.
void install_permission_policy(std::optional<std::string> host, const shell::Window& window);

}  // namespace desktop

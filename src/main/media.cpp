#include "main/media.h"

namespace desktop {

void enable_media_capture(WebKitWebView*) {}

void install_permission_policy(std::optional<std::string>, WebKitWebView*) {}

}  // namespace desktop

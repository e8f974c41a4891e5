// The main web view's media switch and its permission rule: location and camera or
// microphone only while the committed page is on the start address's host.
#pragma once

#include <optional>
#include <string>

#include "framework/window.hpp"

namespace orlim {

enum class PermissionKind { Geolocation, UserMedia, DisplayCapture, Other };

bool permission_allowed(const std::optional<std::string>& captured_host,
                        const std::optional<std::string>& committed_url, PermissionKind kind);

void enable_webrtc_and_media(WebKitWebView* view);
// `window` answers the committed top-level address at the time of each request.
void connect_permission_handler(std::optional<std::string> host, WebKitWebView* view, fw::Window window);

}  // namespace orlim

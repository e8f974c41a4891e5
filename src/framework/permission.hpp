// Media switches and the permission handler of a window's web view.
#pragma once

#include "framework/window.hpp"

namespace orlim::fw {

// `window` answers the committed address at the time of each request.
void apply_media_and_permissions(WebKitWebView* view, const WindowSettings& settings, Window window);

}  // namespace orlim::fw

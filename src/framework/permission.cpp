// The engine's permission requests and media switches, as a window's settings ask.
#include "framework/permission.hpp"

#include <webkit2/webkit2.h>

#include <utility>

namespace orlim::fw {

namespace {

struct HandlerData {
  PermissionDecision decide;
  Window window;
};

PermissionKind kind_of(WebKitPermissionRequest* request) {
  GType type = G_OBJECT_TYPE(request);
  if (g_type_is_a(type, WEBKIT_TYPE_GEOLOCATION_PERMISSION_REQUEST)) return PermissionKind::Geolocation;
  if (g_type_is_a(type, WEBKIT_TYPE_USER_MEDIA_PERMISSION_REQUEST)) {
    if (webkit_user_media_permission_is_for_display_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)))
      return PermissionKind::DisplayCapture;
    return PermissionKind::UserMedia;
  }
  return PermissionKind::Other;
}

gboolean handle_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto* d = static_cast<HandlerData*>(data);
  // The committed address, not the view's URI, which runs ahead of the document.
  std::optional<std::string> url = d->window ? d->window->current_url() : std::nullopt;
  if (d->decide(kind_of(request), url))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

void release_handler_data(gpointer data, GClosure*) { delete static_cast<HandlerData*>(data); }

}  // namespace

void apply_media_and_permissions(WebKitWebView* view, const WindowSettings& settings, Window window) {
  if (settings.media_capture) {
    if (WebKitSettings* engine = webkit_web_view_get_settings(view)) {
      webkit_settings_set_enable_webrtc(engine, TRUE);
      webkit_settings_set_enable_media_stream(engine, TRUE);
    }
  }
  if (!settings.permission_decision) return;
  // Released with the view, which also drops its handle on the window.
  auto* data = new HandlerData{settings.permission_decision, std::move(window)};
  g_signal_connect_data(view, "permission-request", G_CALLBACK(handle_permission_request), data,
                        release_handler_data, GConnectFlags(0));
}

}  // namespace orlim::fw

#include "main/permission.hpp"

#include <webkit2/webkit2.h>

#include "base/url.hpp"

namespace orlim {

bool permission_allowed(const std::optional<std::string>& captured_host,
                        const std::optional<std::string>& committed_url, PermissionKind kind) {
  if (!committed_url) return false;
  auto url = parse_url(*committed_url);
  if (!url || !url->has_host()) return false;
  if (!captured_host) return false;
  if (url->hostname() != *captured_host) return false;
  return kind == PermissionKind::Geolocation || kind == PermissionKind::UserMedia;
}

void enable_webrtc_and_media(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (!settings) return;
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
}

namespace {

struct HandlerData {
  std::optional<std::string> host;
  fw::Window window;
};

PermissionKind kind_of(WebKitPermissionRequest* request) {
  GType type = G_OBJECT_TYPE(request);
  if (g_type_is_a(type, WEBKIT_TYPE_GEOLOCATION_PERMISSION_REQUEST)) return PermissionKind::Geolocation;
  if (g_type_is_a(type, WEBKIT_TYPE_USER_MEDIA_PERMISSION_REQUEST)) {
    // Screen sharing is more than the panels need; only cameras and microphones pass.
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
  if (permission_allowed(d->host, url, kind_of(request)))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

void release_handler_data(gpointer data, GClosure*) { delete static_cast<HandlerData*>(data); }

}  // namespace

void connect_permission_handler(std::optional<std::string> host, WebKitWebView* view, fw::Window window) {
  auto* data = new HandlerData{std::move(host), std::move(window)};
  g_signal_connect_data(view, "permission-request", G_CALLBACK(handle_permission_request), data,
                        release_handler_data, GConnectFlags(0));
}

}  // namespace orlim

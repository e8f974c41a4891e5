// The application's own origin: "orlim://localhost/<path>", served from the embedded assets.
#include "framework/asset_scheme.hpp"

#include "framework/gtk_app.hpp"

namespace orlim::fw {

std::optional<std::string> asset_request_path(const std::string& uri) {
  std::string prefix = std::string(kAssetScheme) + "://localhost";
  if (uri.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::string rest = uri.substr(prefix.size());
  if (!rest.empty() && rest[0] != '/' && rest[0] != '?' && rest[0] != '#') return std::nullopt;  // another host
  return rest.substr(0, rest.find_first_of("?#"));
}

namespace {

using AssetFn = std::function<std::optional<Asset>(const std::string&)>;


// Borrows the stream: the response takes its own reference, and the caller drops the one it
// created after this returns.
void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, guint status, const char* reason,
            const std::string& content_type) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // The scheme is CORS-enabled: its answers may be read by the pages that fetch them.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  // The response takes ownership of the headers, so they are not released here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Runs for each request of the scheme; data is the lookup function that register_asset_scheme put
// on the heap. A foreign address, an unset lookup and an unknown path all end in the same 404.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& asset_of = *static_cast<AssetFn*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A null address becomes "", which fails the prefix check, as building a string from null would
  // be undefined.
  auto path = asset_request_path(uri ? uri : "");
  std::optional<Asset> asset;
  if (path && asset_of) asset = asset_of(*path);
  if (!asset) {
    // Static because the stream does not copy it and may be read after serve has returned. The
    // size leaves out the terminating zero, giving 9 bytes.
    static const char kBody[] = "not found";
    GInputStream* stream = g_memory_input_stream_new_from_data(kBody, sizeof kBody - 1, nullptr);
    finish(request, stream, sizeof kBody - 1, 404, "Not Found", "text/plain");
    g_object_unref(stream);
    return;
  }
  // Moved to the heap so that the content outlives this call without a copy. The free function
  // gets the vector itself, not its data, and deletes it once the last reference to the body is
  // gone.
  auto* bytes = new std::vector<uint8_t>(std::move(asset->bytes));
  GBytes* body = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  finish(request, stream, static_cast<gint64>(g_bytes_get_size(body)), 200, "OK", asset->content_type);
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, std::function<std::optional<Asset>(const std::string&)> asset) {
  // The context keeps the lookup for as long as the scheme is registered and deletes it through
  // the last argument.
  webkit_web_context_register_uri_scheme(
      context, kAssetScheme, serve, new AssetFn(std::move(asset)),
      [](gpointer data) { delete static_cast<AssetFn*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  // Pages of non-local schemes may not link to or load addresses of a local one.
  webkit_security_manager_register_uri_scheme_as_local(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
}

}  // namespace orlim::fw

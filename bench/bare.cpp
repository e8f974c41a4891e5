// The floor the shell is measured against: one 1280×800 window with one web view, and
// the script-message handlers with reply that the page posts to. Built from the same
// packages as the shell, with the same engine settings that the shell sets for itself.
//
//   "orlimBare"       takes the message text out of the engine and answers at once: the
//                     transport's floor (no decode, no file write).
//   "orlimBareWrite"  the upload's floor with its physical work: a begin message opens a
//                     fresh file, a chunk message has its "data" text decoded from base64
//                     and written to that file, as little else as can be done.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/startup_marks.hpp"

namespace {

constexpr const char* kHandlerName = "orlimBare";
constexpr const char* kWriteHandlerName = "orlimBareWrite";
constexpr const char* kReply = "{\"v\":null}";

void answer(JSCValue* value, WebKitScriptMessageReply* reply, const char* text) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  // Every handler has to read the message; this one reads it and nothing more.
  char* text = jsc_value_to_string(value);
  g_free(text);
  answer(value, reply, kReply);
  return TRUE;
}

struct Upload {
  int fd = -1;
  unsigned long long received = 0;
  std::vector<guchar> bytes;
};

// The text of the first "data" member: the page's chunks are plain base64, no escapes.
std::string_view data_text(std::string_view message) {
  static constexpr std::string_view kKey = "\"data\":\"";
  auto start = message.find(kKey);
  if (start == std::string_view::npos) return {};
  start += kKey.size();
  auto end = message.find('"', start);
  if (end == std::string_view::npos) return {};
  return message.substr(start, end - start);
}

gboolean on_write_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                          gpointer data) {
  auto& upload = *static_cast<Upload*>(data);
  char* raw = jsc_value_to_string(value);
  std::string_view text(raw ? raw : "");
  std::string out = kReply;
  if (text.find("\"c\":\"orlim_update_begin\"") != std::string_view::npos) {
    if (upload.fd >= 0) close(upload.fd);
    std::string path = std::string(g_get_tmp_dir()) + "/orlim-bare-upload";
    upload.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    upload.received = 0;
  } else if (text.find("\"c\":\"orlim_update_chunk\"") != std::string_view::npos && upload.fd >= 0) {
    std::string_view chunk = data_text(text);
    upload.bytes.resize(chunk.size() / 4 * 3 + 3);
    gint state = 0;
    guint save = 0;
    size_t n = g_base64_decode_step(chunk.data(), chunk.size(), upload.bytes.data(), &state, &save);
    for (size_t done = 0; done < n;) {
      ssize_t w = write(upload.fd, upload.bytes.data() + done, n - done);
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
    upload.received += n;
    out = "{\"v\":" + std::to_string(upload.received) + "}";
  }
  g_free(raw);
  answer(value, reply, out.c_str());
  return TRUE;
}

void register_handler(WebKitUserContentManager* content, const char* name, GCallback callback, gpointer data) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, name, nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + name;
  g_signal_connect(content, signal.c_str(), callback, data);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_STARTED) orlim::startup_mark("load-started-main");
  if (event == WEBKIT_LOAD_COMMITTED) orlim::startup_mark("load-committed-main");
  if (event == WEBKIT_LOAD_FINISHED) orlim::startup_mark("load-finished-main");
}

gboolean on_first_draw(GtkWidget* widget, cairo_t*, gpointer) {
  orlim::startup_mark("first-draw-main");
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_first_draw), nullptr);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  orlim::startup_mark("main");
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  // As the shell opens the display: with compositing off GDK skips its GL probe, the
  // variable set for gtk_init alone.
  const char* compositing = std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  const bool skip_gl =
      compositing != nullptr && std::strcmp(compositing, "0") != 0 && std::getenv("GDK_GL") == nullptr;
  if (skip_gl) setenv("GDK_GL", "disable", 1);
  gtk_init(&argc, &argv);
  if (skip_gl) unsetenv("GDK_GL");
  orlim::startup_mark("gtk-init");

  gchar* data = g_build_filename(g_get_user_data_dir(), "orlim-bare", nullptr);
  gchar* cache = g_build_filename(g_get_user_cache_dir(), "orlim-bare", nullptr);
  auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data, "base-cache-directory", cache, nullptr));
  g_free(data);
  g_free(cache);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, nullptr));
  orlim::startup_mark("web-context");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  static Upload upload;
  register_handler(content, kHandlerName, G_CALLBACK(on_message), nullptr);
  register_handler(content, kWriteHandlerName, G_CALLBACK(on_write_message), &upload);

  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "orlim-bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (orlim::startup_marks_on()) g_signal_connect(window, "draw", G_CALLBACK(on_first_draw), nullptr);
  webkit_web_view_load_uri(view, argv[1]);
  gtk_widget_show_all(window);
  orlim::startup_mark("main-window");
  gtk_main();
  return 0;
}

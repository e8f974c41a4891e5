// The shell side of page calls: one script-message handler per web view, with the window's
// label bound here and never taken from the message.
#include <malloc.h>

#include <cstdio>

#include "framework/gtk_app.hpp"
#include "framework/gui_executor.hpp"
#include "framework/ipc_protocol.hpp"

namespace orlim::fw {
namespace {

// The page's pending promise. Settled and released on the GTK thread only.
struct PendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;

  // The engine reads the text through a byte view of it (the C-string form would take
  // several copies of a large reply), and it is let go before the engine's copy is sent on.
  void settle(std::shared_ptr<const std::string> text) {
    if (!reply) return;
    auto* held = new std::shared_ptr<const std::string>(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func((*held)->data(), (*held)->size(),
                                               [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); },
                                               held);
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
    reply = nullptr;
    context = nullptr;
  }
  // Left unreleased when the loop is gone: it may only be touched on the GTK thread.
  ~PendingReply() = default;
};

Responder make_responder(WebKitScriptMessageReply* reply, JSCContext* context) {
  auto pending = std::make_shared<PendingReply>();
  pending->reply = webkit_script_message_reply_ref(reply);
  pending->context = JSC_CONTEXT(g_object_ref(context));
  auto settle_later = [pending](std::shared_ptr<const std::string> text) {
    gui::run([pending, text = std::move(text)]() mutable { pending->settle(std::move(text)); });
  };
  // Encoding runs on the answering thread; a reply written as text is handed on as it is.
  return Responder([settle_later](Result<json> answer) {
                     settle_later(std::make_shared<const std::string>(encode_reply(answer)));
                   },
                   [settle_later](ReplyText text) { settle_later(text.wire()); });
}

struct Binding {
  std::weak_ptr<WebViewWindow> window;
};

// What a large message took stays with malloc when it is freed: a million small blocks kept
// for reuse, or the top of the heap, which start-up lets grow to 64 MiB before it is given
// back. Once the text and the call are gone, so is that memory.
struct GiveBack {
  explicit GiveBack(std::shared_ptr<char> message) : text(std::move(message)) {}
  GiveBack(const GiveBack&) = delete;
  GiveBack& operator=(const GiveBack&) = delete;
  std::shared_ptr<char> text;
  ~GiveBack() {
    text.reset();
    malloc_trim(0);
  }
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto w = static_cast<Binding*>(data)->window.lock();
  if (!w || !w->alive) return TRUE;
  w->app->handle_message(w, value, reply);
  return TRUE;
}

}  // namespace

void connect_ipc_handler(GtkApp&, const std::shared_ptr<WebViewWindow>& w) {
  webkit_user_content_manager_register_script_message_handler_with_reply(w->content, kIpcHandlerName, nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kIpcHandlerName;
  g_signal_connect_data(
      w->content, signal.c_str(), G_CALLBACK(on_message), new Binding{w},
      [](gpointer data, GClosure*) { delete static_cast<Binding*>(data); }, GConnectFlags(0));
}

void GtkApp::handle_message(const std::shared_ptr<WebViewWindow>& w, JSCValue* value, WebKitScriptMessageReply* reply) {
  if (!jsc_value_is_string(value)) return;  // not from our script: dropped
  // Kept alive for as long as the call reads arguments left in it. A C string: the reading
  // finds its length on its way (as bytes, the text would come from an allocator that
  // hands out fresh pages each time).
  std::shared_ptr<char> raw(jsc_value_to_string(value), [](char* p) { g_free(p); });
  bool large = false;
  auto message = parse_ipc_message(IpcText{raw.get(), raw}, ipc_key_, &large);
  // Dropped or answered, a large message's memory goes back when the last holder lets go.
  std::shared_ptr<const void> give_back;
  if (large) give_back = std::make_shared<GiveBack>(std::move(raw));
  if (!message) return;  // without the key: dropped
  message->payload.on_release = give_back;

  Responder responder = make_responder(reply, jsc_value_get_context(value));
  // Before a document has committed (or while a new load is on its way) there is no page
  // address to check, so nothing is admitted.
  auto url = address_for_message(w->address, message->origin);
  if (!url) {
    responder.reject("Command " + message->command + " not allowed by ACL");
    return;
  }
  Invocation inv{message->command, std::move(message->payload), make_window_handle(w), shared_from_this(),
                 std::move(responder)};
  route_invocation(std::move(inv), Caller{w->label, *url}, config_, plugins_, handler_);
}

}  // namespace orlim::fw

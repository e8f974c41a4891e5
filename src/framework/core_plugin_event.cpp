// Events from pages: listeners of the calling page, and sending to every window or one.
#include "framework/args.hpp"
#include "framework/core_plugins.hpp"
#include "framework/gtk_app.hpp"

namespace orlim::fw {
namespace {

// The payload where the call holds it: a payload is not copied on its way to the pages.
const json& payload_member(const Invocation& inv) {
  // Static so that a reference to it can be returned. A call with no payload member, or with raw
  // bytes, thus sends JSON null. Otherwise the reference points into the invocation and is valid
  // only while that is unchanged.
  static const json none = nullptr;
  if (inv.payload.is_bytes || !inv.payload.value.is_object()) return none;
  auto it = inv.payload.value.find("payload");
  return it == inv.payload.value.end() ? none : *it;
}

// "target" is a window label, or an object naming one.
Result<std::string> read_target(const Invocation& inv) {
  if (!inv.payload.is_bytes && inv.payload.value.is_object()) {
    auto it = inv.payload.value.find("target");
    if (it != inv.payload.value.end() && it->is_object()) {
      auto label = it->find("label");
      if (label != it->end() && label->is_string()) return label->get<std::string>();
    }
  }
  // Takes the plain string form, and also supplies the error for an object without a text label.
  return read_text_arg(inv, "target");
}

}  // namespace

// The returned handler keeps a reference to app, which must outlive it.
PluginFn event_plugin(GtkApp& app) {
  return [&app](Invocation& inv, const std::string& cmd) {
    auto& r = inv.responder;
    if (cmd == "listen") {
      auto event = read_text_arg(inv, "event");
      if (!event) return r.reject(event.error());
      auto handler = read_u32_arg(inv, "handler");
      if (!handler) return r.reject(handler.error());
      if (auto ok = check_event_name(*event); !ok) return r.reject(ok.error());
      auto w = inv.window ? app.windows().find(inv.window->label()) : nullptr;
      if (!w) return r.reject("current webview is not a WebviewWindow");
      // The handler number is the key and is also the answer; the page hands it back as "eventId"
      // to unlisten. Listening again with the same number replaces the earlier event.
      w->page_listeners[static_cast<int>(*handler)] = *event;
      return r.resolve(*handler);
    }
    if (cmd == "unlisten") {
      auto event = read_text_arg(inv, "event");
      if (!event) return r.reject(event.error());
      auto id = read_u32_arg(inv, "eventId");
      if (!id) return r.reject(id.error());
      auto w = inv.window ? app.windows().find(inv.window->label()) : nullptr;
      // The number alone picks the entry, though "event" must still be present. An unknown number
      // or a window that is gone changes nothing and still resolves.
      if (w) w->page_listeners.erase(static_cast<int>(*id));
      return r.resolve(nullptr);
    }
    if (cmd == "emit") {
      auto event = read_text_arg(inv, "event");
      if (!event) return r.reject(event.error());
      return reply_unit_result(r, app.emit(*event, payload_member(inv)));
    }
    if (cmd == "emit_to") {
      auto target = read_target(inv);
      if (!target) return r.reject(target.error());
      auto event = read_text_arg(inv, "event");
      if (!event) return r.reject(event.error());
      // The name is checked here because nothing from deliver_event is turned into an answer; emit
      // instead passes on the result of app.emit.
      if (auto ok = check_event_name(*event); !ok) return r.reject(ok.error());
      app.deliver_event(*event, payload_member(inv), &*target);
      return r.resolve(nullptr);
    }
    reject_unknown_command(inv);
  };
}

}  // namespace orlim::fw

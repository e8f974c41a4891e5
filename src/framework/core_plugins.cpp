#include "framework/core_plugins.hpp"

#include "framework/gtk_app.hpp"

namespace orlim::fw {

void reject_unknown_command(Invocation& inv) { inv.responder.reject("Command " + inv.command + " not found"); }

void register_core_plugins(GtkApp& app) {
  auto& r = app.plugins();
  r.add("path", path_plugin(app.config().identifier));
  r.add("event", event_plugin(app));
  r.add("window", window_plugin(app));
  r.add("webview", webview_plugin(app));
  r.add("app", app_plugin(app));
  r.add("resources", resources_plugin(app));
  r.add("image", image_plugin(app));
  r.add("menu", menu_plugin());
  r.add(kChannelPlugin, channel_plugin());
}

// Menus are not part of this shell; each command says so.
PluginFn menu_plugin() {
  return [](Invocation& inv, const std::string& cmd) {
    inv.responder.reject("plugin:menu|" + cmd + " is not supported by this shell");
  };
}

// No channels are ever opened, so there is nothing to fetch.
PluginFn channel_plugin() {
  return [](Invocation& inv, const std::string& cmd) {
    if (cmd == "fetch") return inv.responder.reject("channel not found");
    reject_unknown_command(inv);
  };
}

}  // namespace orlim::fw

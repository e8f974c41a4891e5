// What the application is: its names and version from the configuration.
#include "framework/args.hpp"
#include "framework/core_plugins.hpp"
#include "framework/gtk_app.hpp"

namespace orlim::fw {

PluginFn app_plugin(GtkApp& app) {
  return [&app](Invocation& inv, const std::string& cmd) {
    auto& r = inv.responder;
    const auto& config = app.config();
    if (cmd == "version") return r.resolve(config.version);
    if (cmd == "name") return r.resolve(config.product_name);
    if (cmd == "framework_version") return r.resolve(kFrameworkVersion);
    if (cmd == "identifier") return r.resolve(config.identifier);
    if (cmd == "bundle_type") return r.resolve(nullptr);  // not known from inside the process
    if (cmd == "supports_multiple_windows") return r.resolve(true);
    if (cmd == "register_listener" || cmd == "remove_listener") {
      // Application-level listeners (back button and the like) never fire on this desktop.
      auto event = read_text_arg(inv, "event");
      if (!event) return r.reject(event.error());
      return r.resolve(nullptr);
    }
    reject_unknown_command(inv);
  };
}

PluginFn resources_plugin(GtkApp& app) {
  return [&app](Invocation& inv, const std::string& cmd) {
    auto& r = inv.responder;
    if (cmd == "close") {
      auto rid = read_u32_arg(inv, "rid");
      if (!rid) return r.reject(rid.error());
      if (!app.resources().close(*rid)) return r.reject("resource id " + std::to_string(*rid) + " is invalid");
      return r.resolve(nullptr);
    }
    reject_unknown_command(inv);
  };
}

}  // namespace orlim::fw

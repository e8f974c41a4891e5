/*
 * Decides who answers a page's call: a registered plugin, the application's handler, or a
 * rejection. route_invocation splits the command, asks the configured access check, rejects
 * unreadable payloads and only then dispatches. Plugins come from a PluginRegistry, looked up by
 * name.
 */
#include "framework/invoke_router.hpp"

namespace orlim::fw {

void PluginRegistry::add(std::string name, PluginFn fn) {
  // The first registration of a name wins; a repeat changes neither the lookup nor the order.
  // emplace copies the name, so it can still be moved afterwards.
  if (plugins_.emplace(name, std::move(fn)).second) order_.push_back(std::move(name));
}

const PluginFn* PluginRegistry::find(const std::string& name) const {
  auto it = plugins_.find(name);
  return it == plugins_.end() ? nullptr : &it->second;
}

bool is_local_page(const std::string& url) {
  std::string prefix = std::string(kAssetScheme) + ":";
  return url.compare(0, prefix.size(), prefix) == 0;
}

void route_invocation(Invocation inv, const Caller& caller, const AppConfig& config, const PluginRegistry& plugins,
                      const InvokeHandler& handler) {
  const std::string command = inv.command;
  std::optional<std::pair<std::string, std::string>> plugin;
  static const std::string kPrefix = "plugin:";
  if (command.compare(0, kPrefix.size(), kPrefix) == 0) {
    // "plugin:a|b|c" splits at the first bar into "a" and "b|c". Without a bar the command stays
    // an ordinary one for the handler.
    auto bar = command.find('|', kPrefix.size());
    if (bar != std::string::npos) {
      plugin.emplace(command.substr(kPrefix.size(), bar - kPrefix.size()), command.substr(bar + 1));
    }
  }
  bool exempt = plugin && plugin->first == kChannelPlugin && plugin->second == "fetch";
  if (!exempt) {
    AccessQuery q{command, caller.label, caller.url, is_local_page(caller.url)};
    // With no check configured, every command that is not exempt is refused.
    if (!config.check_access || !config.check_access(q)) {
      inv.responder.reject("Command " + command + " not allowed by ACL");
      return;
    }
  }
  if (!inv.payload.refusal.empty()) {
    inv.responder.reject(inv.payload.refusal);
    return;
  }
  if (plugin) {
    // Plugins may read the payload's values themselves.
    inv.payload.materialize();
    const PluginFn* fn = plugins.find(plugin->first);
    if (!fn) {
      inv.responder.reject("plugin " + plugin->first + " not found");
      return;
    }
    (*fn)(inv, plugin->second);
    return;
  }
  // A handler returning false must leave the responder unanswered, because the rejection below
  // would be a second answer.
  if (handler && handler(inv)) return;
  inv.responder.reject("Command " + command + " not found");
}

}  // namespace orlim::fw

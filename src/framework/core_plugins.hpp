// The layer's core plugins, each answering the commands pages may call under "plugin:NAME|".
#pragma once

#include "framework/invoke_router.hpp"

namespace orlim::fw {

class GtkApp;

// The layer's own version, answered by the app plugin.
inline constexpr const char* kFrameworkVersion = "1.0.0";

PluginFn path_plugin(const std::string& identifier);
PluginFn event_plugin(GtkApp& app);
PluginFn window_plugin(GtkApp& app);
PluginFn webview_plugin(GtkApp& app);
PluginFn app_plugin(GtkApp& app);
PluginFn resources_plugin(GtkApp& app);
PluginFn image_plugin(GtkApp& app);
PluginFn menu_plugin();
PluginFn channel_plugin();

// "Command {name} not found" for a command the plugin does not have.
void reject_unknown_command(Invocation& inv);

}  // namespace orlim::fw

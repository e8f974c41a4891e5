/*
 * Gives four plugin makers a handler that turns down whatever command it gets through
 * reject_unknown_command, leaving the GtkApp unread where one is passed.
 */
#include "framework/core_plugins.hpp"
#include "framework/gtk_app.hpp"
namespace orlim::fw {
PluginFn path_plugin() { return [](Invocation& inv, const std::string&) { reject_unknown_command(inv); }; }
PluginFn window_plugin(GtkApp&) { return [](Invocation& inv, const std::string&) { reject_unknown_command(inv); }; }
PluginFn webview_plugin(GtkApp&) { return [](Invocation& inv, const std::string&) { reject_unknown_command(inv); }; }
PluginFn image_plugin(GtkApp&) { return [](Invocation& inv, const std::string&) { reject_unknown_command(inv); }; }
}

// What a page may ask about web views; the inspector only where developer extras are on.
#include "framework/args.hpp"
#include "framework/core_plugins.hpp"
#include "framework/gtk_app.hpp"

namespace orlim::fw {

PluginFn webview_plugin(GtkApp& app) {
  return [&app](Invocation& inv, const std::string& cmd) {
    auto& r = inv.responder;
    if (cmd == "get_all_webviews") {
      json all = json::array();
      for (const auto& w : app.windows().all()) {
        // A window holds one web view, so its label serves for both. Windows no longer alive may
        // still be listed and are skipped.
        if (w->alive) all.push_back({{"label", w->label}, {"windowLabel", w->label}});
      }
      return r.resolve(all);
    }
    // Unknown names are turned away before the label is read, so they get the same answer whatever
    // the arguments.
    if (cmd != "webview_position" && cmd != "webview_size" && cmd != "internal_toggle_devtools") {
      return reject_unknown_command(inv);
    }
    auto label = read_optional_text_arg(inv, "label");
    if (!label) return r.reject(label.error());
    auto w = app.windows().find(label->value_or(inv.window ? inv.window->label() : ""));
    if (!w || !w->alive || !w->view) return r.reject("webview not found");
    GtkWidget* view = GTK_WIDGET(w->view);
    // GTK measures in logical pixels and the answers are in device pixels: a width of 800 at scale
    // 2 is sent as 1600.
    int scale = gtk_widget_get_scale_factor(view);
    GtkAllocation a;
    gtk_widget_get_allocation(view, &a);
    if (cmd == "webview_position") return r.resolve({{"x", a.x * scale}, {"y", a.y * scale}});
    if (cmd == "webview_size") return r.resolve({{"width", a.width * scale}, {"height", a.height * scale}});
    // internal_toggle_devtools
    if (app.developer_extras()) {
      WebKitWebInspector* inspector = webkit_web_view_get_inspector(w->view);
      // The flag chooses between show and close and is then flipped, so calls alternate.
      w->devtools_open ? webkit_web_inspector_close(inspector) : webkit_web_inspector_show(inspector);
      w->devtools_open = !w->devtools_open;
    }
    // With developer extras off the page gets this same null and the inspector is left alone.
    r.resolve(nullptr);
  };
}

}  // namespace orlim::fw

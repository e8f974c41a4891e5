// What a page may ask about windows: queries, and the one change its default set grants.
#include "framework/args.hpp"
#include "framework/core_plugins.hpp"
#include "framework/gtk_app.hpp"

namespace orlim::fw {
namespace {

json point(int x, int y) { return {{"x", x}, {"y", y}}; }
json size(int w, int h) { return {{"width", w}, {"height", h}}; }

// Monitor geometry in device pixels, as pages expect.
json monitor_json(GdkMonitor* m) {
  // Lets callers pass on a lookup that found no monitor: the page then gets JSON null.
  if (!m) return nullptr;
  // GDK gives both rectangles in logical pixels. At scale 2 a monitor of 1920 by 1080 is reported
  // as 3840 by 2160, and its position is doubled too.
  int scale = gdk_monitor_get_scale_factor(m);
  GdkRectangle g, wa;
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &wa);
  const char* model = gdk_monitor_get_model(m);
  // GDK may not know the model. A JSON string cannot be built from a null pointer, so that case is
  // turned into JSON null first.
  return {{"name", model ? json(model) : json(nullptr)},
          {"position", point(g.x * scale, g.y * scale)},
          {"size", size(g.width * scale, g.height * scale)},
          {"workArea", {{"position", point(wa.x * scale, wa.y * scale)}, {"size", size(wa.width * scale, wa.height * scale)}}},
          {"scaleFactor", scale}};
}

// Some desktops, Wayland ones among them, name no primary monitor. The first monitor then stands
// in, and the result is null only when the display has none.
GdkMonitor* primary_monitor(GdkDisplay* d) {
  GdkMonitor* m = gdk_display_get_primary_monitor(d);
  if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
  return m;
}

// The GdkWindow exists only once the widget is realized; before that, any state asked about counts
// as not set.
bool has_state(GtkWindow* w, GdkWindowState s) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
  return g && (gdk_window_get_state(g) & s);
}

// Dark means that the application prefers dark, or that the theme name ends in "-dark" or ":dark".
// The match is case-sensitive: "Foo-dark" is dark, while "Foo-Dark" is light unless the preference
// is set.
std::string theme_of(GtkWidget* widget) {
  GtkSettings* settings = gtk_widget_get_settings(widget);
  gboolean dark = FALSE;
  gchar* name = nullptr;
  // The string comes back as a copy owned by the caller, hence the g_free below. The last nullptr
  // ends the argument list.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name, nullptr);
  std::string theme = name ? name : "";
  g_free(name);
  // The length checks must come first: for a name shorter than five characters size() - 5 would
  // wrap round and compare would throw.
  bool is_dark = dark || (theme.size() >= 5 && theme.compare(theme.size() - 5, 5, "-dark") == 0) ||
                 (theme.size() >= 5 && theme.compare(theme.size() - 5, 5, ":dark") == 0);
  return is_dark ? "dark" : "light";
}

}  // namespace

// The handler keeps a reference to the app, which must outlive it. Commands that need no window
// are answered first, then the name is checked, and only then is a window looked up, so an unknown
// command is reported as such even when the label is wrong.
PluginFn window_plugin(GtkApp& app) {
  return [&app](Invocation& inv, const std::string& cmd) {
    auto& r = inv.responder;
    if (cmd == "get_all_windows") {
      json labels = json::array();
      for (const auto& w : app.windows().all()) {
        if (w->alive) labels.push_back(w->label);
      }
      return r.resolve(labels);
    }
    if (cmd == "activity_name" || cmd == "scene_identifier") {
      return r.reject(cmd + " is only available on mobile platforms");
    }
    // This list guards the end of the handler: a listed name that no branch below answers falls
    // through to the maximize toggle. A new query therefore needs its own branch as well as its
    // entry here.
    static const char* kKnown[] = {"scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
                                   "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
                                   "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible",
                                   "is_enabled", "title", "current_monitor", "primary_monitor", "monitor_from_point",
                                   "available_monitors", "cursor_position", "theme", "is_always_on_top",
                                   "internal_toggle_maximize"};
    bool known = false;
    for (const char* k : kKnown) known = known || cmd == k;
    if (!known) return reject_unknown_command(inv);

    // The window asked about: "label", else the calling one.
    auto label = read_optional_text_arg(inv, "label");
    if (!label) return r.reject(label.error());
    std::string target = label->value_or(inv.window ? inv.window->label() : "");
    auto w = app.windows().find(target);
    // A registered window may already be closed or have no GTK window, so all three are checked
    // before the pointers are used.
    if (!w || !w->alive || !w->window) return r.reject("window not found");
    GtkWindow* win = w->window;
    GtkWidget* widget = GTK_WIDGET(win);
    GdkDisplay* display = gtk_widget_get_display(widget);
    int scale = gtk_widget_get_scale_factor(widget);
    // Null until the window is realized; the branches that use it have an answer for that case.
    GdkWindow* gdk = gtk_widget_get_window(widget);

    if (cmd == "scale_factor") return r.resolve(static_cast<double>(scale));
    if (cmd == "inner_position") {
      int x = 0, y = 0;
      // The origin is that of the window's content on the screen, without the window manager's
      // frame. An unrealized window answers 0, 0.
      if (gdk) gdk_window_get_origin(gdk, &x, &y);
      return r.resolve(point(x * scale, y * scale));
    }
    if (cmd == "outer_position" || cmd == "outer_size") {
      GdkRectangle frame{0, 0, 0, 0};
      if (gdk) {
        // Frame extents take in the title bar and borders added by the window manager. Without a
        // GdkWindow only GTK's own size is known, and the position stays 0, 0.
        gdk_window_get_frame_extents(gdk, &frame);
      } else {
        gtk_window_get_size(win, &frame.width, &frame.height);
      }
      if (cmd == "outer_position") return r.resolve(point(frame.x * scale, frame.y * scale));
      return r.resolve(size(frame.width * scale, frame.height * scale));
    }
    if (cmd == "inner_size") {
      int width = 0, height = 0;
      gtk_window_get_size(win, &width, &height);
      return r.resolve(size(width * scale, height * scale));
    }
    if (cmd == "is_fullscreen") return r.resolve(has_state(win, GDK_WINDOW_STATE_FULLSCREEN));
    if (cmd == "is_minimized") return r.resolve(has_state(win, GDK_WINDOW_STATE_ICONIFIED));
    if (cmd == "is_maximized") return r.resolve(static_cast<bool>(gtk_window_is_maximized(win)));
    if (cmd == "is_focused") return r.resolve(static_cast<bool>(gtk_window_is_active(win)));
    if (cmd == "is_decorated") return r.resolve(static_cast<bool>(gtk_window_get_decorated(win)));
    // GTK 3 has no separate setting for maximizing, so both questions get the resizable flag, the
    // same one the toggle at the end obeys.
    if (cmd == "is_resizable" || cmd == "is_maximizable") return r.resolve(static_cast<bool>(gtk_window_get_resizable(win)));
    if (cmd == "is_minimizable") return r.resolve(true);
    if (cmd == "is_closable") return r.resolve(static_cast<bool>(gtk_window_get_deletable(win)));
    if (cmd == "is_visible") return r.resolve(static_cast<bool>(gtk_widget_is_visible(widget)));
    if (cmd == "is_enabled") return r.resolve(static_cast<bool>(gtk_widget_is_sensitive(widget)));
    if (cmd == "is_always_on_top") return r.resolve(w->always_on_top);
    if (cmd == "title") {
      const char* title = gtk_window_get_title(win);
      // GTK returns null for a window whose title was never set; the page gets an empty string.
      return r.resolve(title ? title : "");
    }
    if (cmd == "theme") return r.resolve(theme_of(widget));
    if (cmd == "current_monitor") {
      // An unrealized window is on no monitor yet, so the primary one is given instead.
      return r.resolve(monitor_json(gdk ? gdk_display_get_monitor_at_window(display, gdk) : primary_monitor(display)));
    }
    if (cmd == "primary_monitor") return r.resolve(monitor_json(primary_monitor(display)));
    if (cmd == "available_monitors") {
      json all = json::array();
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) all.push_back(monitor_json(gdk_display_get_monitor(display, i)));
      return r.resolve(all);
    }
    if (cmd == "monitor_from_point") {
      auto x = read_f64_arg(inv, "x");
      if (!x) return r.reject(x.error());
      auto y = read_f64_arg(inv, "y");
      if (!y) return r.reject(y.error());
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* m = gdk_display_get_monitor(display, i);
        int s = gdk_monitor_get_scale_factor(m);
        GdkRectangle g;
        gdk_monitor_get_geometry(m, &g);
        // The point comes in device pixels and is divided by the scale of the monitor being tried.
        // With x = 3000 and scale 2, px is 1500, which lies inside a monitor that starts at 0 and
        // is 1920 wide. Right and bottom edges are excluded, so at scale 1 x = 1920 belongs to the
        // neighbour. The first match wins, and a point outside them all gives null.
        double px = *x / s, py = *y / s;
        if (px >= g.x && px < g.x + g.width && py >= g.y && py < g.y + g.height) return r.resolve(monitor_json(m));
      }
      return r.resolve(nullptr);
    }
    if (cmd == "cursor_position") {
      GdkSeat* seat = gdk_display_get_default_seat(display);
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      int x = 0, y = 0;
      if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
      // The scale is that of the window asked about, not of the monitor under the pointer. Without
      // a pointer device the answer is 0, 0.
      return r.resolve(point(x * scale, y * scale));
    }
    // internal_toggle_maximize: only a resizable window can be maximized.
    if (gtk_window_get_resizable(win)) {
      gtk_window_is_maximized(win) ? gtk_window_unmaximize(win) : gtk_window_maximize(win);
    }
    // The toggle answers null whether or not the window was resizable.
    r.resolve(nullptr);
  };
}

}  // namespace orlim::fw

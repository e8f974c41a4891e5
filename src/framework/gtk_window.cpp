// Windows with their web view, and the thread-safe handles that commands hold.
#include <cmath>

#include "base/startup_marks.hpp"
#include "framework/gtk_app.hpp"
#include "framework/gui_executor.hpp"
#include "framework/load_failure.hpp"
#include "framework/permission.hpp"

namespace orlim::fw {
namespace {

using WindowPtr = std::shared_ptr<WebViewWindow>;

// Signal user data that does not keep the window state alive.
template <class F>
void connect(gpointer instance, const char* signal, F callback, const WindowPtr& w) {
  // Each connection owns a weak_ptr on the heap, and GObject calls the deleter when the handler is
  // disconnected or the instance goes away. A strong pointer here would keep the state alive for
  // as long as the widget has the handler.
  g_signal_connect_data(
      instance, signal, G_CALLBACK(callback), new std::weak_ptr<WebViewWindow>(w),
      [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<WebViewWindow>*>(data); }, GConnectFlags(0));
}

// Gives null once the window state is gone, so callers check before use. While a handler holds the
// result, the state cannot disappear under it.
WindowPtr from(gpointer data) { return static_cast<std::weak_ptr<WebViewWindow>*>(data)->lock(); }

void fire(const WindowPtr& w, WindowEvent e) {
  // A listener added during this round hears its first event in the next one.
  auto listeners = w->listeners;  // a listener may add another
  for (auto& fn : listeners) fn(e);
}

void mark_of(const WebViewWindow& w, const char* what) {
  // The mark carries the window's label, as in "load-started-main", so several windows can be told
  // apart.
  if (startup_marks_on()) startup_mark((std::string(what) + "-" + w.label).c_str());
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto w = from(data);
  if (!w) return;
  if (event == WEBKIT_LOAD_STARTED) mark_of(*w, "load-started");
  if (event == WEBKIT_LOAD_COMMITTED) mark_of(*w, "load-committed");
  if (event == WEBKIT_LOAD_FINISHED) mark_of(*w, "load-finished");
  if (event == WEBKIT_LOAD_STARTED) {
    w->address.load_started();
    // Forgets a refusal from an earlier load, which would otherwise be blamed for a later failure
    // of another kind.
    w->tls_refused = false;
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    const std::string committed = uri ? uri : "";
    // Both halves are needed. The flag alone would also match another page that commits first, and
    // the address alone would match a page that goes to about:blank by itself.
    if (w->failed_page_loading && (committed == kFailedLoadAddress || committed == "about:blank")) {
      w->address.failed_load_page_committed();
    } else {
      w->address.load_committed(committed);
    }
    // Any commit ends the wait for the failure page, so a later about:blank counts as an ordinary
    // document.
    w->failed_page_loading = false;
    w->page_listeners.clear();  // a new document has none yet
  }
}

// A window whose first page never arrived would stay blank: it shows what went wrong
// instead, at an address that no access rule admits.
void show_failed_load_page(WebViewWindow& w, const char* failing_uri, LoadFailure reason) {
  // A window that already shows a document of its own keeps it; the failure page is only for one
  // that would be blank.
  if (!w.failed_load_page || w.address.has_own_document()) return;
  const std::string html = w.failed_load_page(failing_uri ? failing_uri : "", reason);
  if (html.empty()) return;
  // Set before the load starts, because on_load_changed reads it when the page commits.
  w.failed_page_loading = true;
  webkit_web_view_load_alternate_html(w.view, html.c_str(), kFailedLoadAddress, nullptr);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
  auto w = from(data);
  if (!w) return TRUE;
  // A load that has already committed is no longer pending, and its address stays as it is.
  if (w->address.pending()) w->address.load_failed_before_commit();
  std::optional<LoadFailure> reason;
  // The refused certificate is looked at first, since it names the cause more exactly than the
  // error that comes with it. If neither branch finds a reason, no failure page is shown.
  if (w->tls_refused) {
    reason = LoadFailure::CertificateRefused;
  } else if (error) {
    reason = classify_load_error(error->domain, error->code);
  }
  if (reason) show_failed_load_page(*w, failing_uri, *reason);
  // Handled: the engine's own error page would commit under the failed address and be
  // taken for that page (ready, own page). The previous document stays in force.
  return TRUE;
}

// Not handled here: load-failed follows and tells the rest.
gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags,
                                        gpointer data) {
  if (auto w = from(data)) w->tls_refused = true;
  return FALSE;
}

void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto w = from(data);
  const char* uri = webkit_web_view_get_uri(view);
  // While the view has no address, the tracked one is left alone.
  if (w && uri) w->address.uri_changed(uri);
}

void on_active_changed(GtkWindow* window, GParamSpec*, gpointer data) {
  auto w = from(data);
  if (w) fire(w, gtk_window_is_active(window) ? WindowEvent::FocusGained : WindowEvent::FocusLost);
}

void on_destroy(GtkWidget*, gpointer data) {
  auto w = from(data);
  // Makes the teardown run once, however often the signal comes.
  if (!w || !w->alive) return;
  // Cleared before the listeners run, so a handle they call already answers false. The order below
  // matters too: listeners hear Destroyed first and are then dropped with whatever they captured,
  // and the raw pointers are nulled because GTK is taking the widgets down. The local w keeps the
  // state valid until window_destroyed returns, even if the app lets go of its own pointer.
  w->alive = false;
  fire(w, WindowEvent::Destroyed);
  w->listeners.clear();
  w->page_listeners.clear();
  w->queued_loads.clear();
  w->window = nullptr;
  w->view = nullptr;
  // Gives back the reference that build_window got when it created the manager.
  if (w->content) g_object_unref(w->content);
  w->content = nullptr;
  w->app->window_destroyed(w);
}

void add_script(WebKitUserContentManager* content, const std::string& source) {
  // The null lists mean no restriction by address, so the script runs in every top-level document,
  // before the page's own scripts.
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The manager holds its own reference from here on.
  webkit_user_script_unref(script);
}

void paint_background(WebViewWindow& w, Rgba c) {
  GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
  webkit_web_view_set_background_color(w.view, &rgba);
  // Alpha in thousandths by integer arithmetic: a "%f" would follow the user's LC_NUMERIC
  // (a comma in de_DE) and the style sheet would not parse.
  unsigned milli = (c.a * 1000u + 127u) / 255u;
  // Adding 127 before the division rounds to the nearest thousandth: alpha 128 gives 502 and
  // prints 0.502, 255 gives 1000 and prints 1.000. The %03u keeps leading zeros: alpha 1 gives 4
  // and must read 0.004, not 0.4.
  char css[128];
  std::snprintf(css, sizeof css, "window { background-color: rgba(%u,%u,%u,%u.%03u); }", c.r, c.g, c.b, milli / 1000u,
                milli % 1000u);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(w.window)), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

// Rounds to the nearest pixel, halves away from zero: 320.5 becomes 321.
int px(double v) { return static_cast<int>(std::lround(v)); }

void apply_size(WebViewWindow& w, double width, double height) {
  // A window that cannot be resized takes its size from its content's request.
  if (!w.resizable) gtk_widget_set_size_request(GTK_WIDGET(w.view), px(width), px(height));
  gtk_window_resize(w.window, px(width), px(height));
}

void center_on_primary_monitor(WebViewWindow& w) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Some displays name no primary monitor; the first one stands in. With no monitor at all the
  // window stays where it is.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(w.window, &width, &height);
  // A 400 wide window in a work area that starts at 0 and is 1920 wide goes to x = 760. The area's
  // own origin is added because a monitor need not start at 0,0.
  gtk_window_move(w.window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

std::string page_address(const WindowSettings& settings) {
  if (settings.external) return settings.page;
  return std::string(kAssetScheme) + "://localhost/" + settings.page;
}

// The handle commands hold. It shares ownership of the state, not of the GTK window, so it may
// outlive the window and then answers false or nothing. True from the operations means that the
// work was handed over, not that its effect can be seen yet.
class GtkWindowHandle : public WindowOps {
 public:
  explicit GtkWindowHandle(WindowPtr w) : w_(std::move(w)) {}

  std::string label() const override { return w_->label; }
  bool show() override {
    return op([](WebViewWindow& w) { gtk_widget_show(GTK_WIDGET(w.window)); });
  }
  bool set_focus() override {
    return op([](WebViewWindow& w) { gtk_window_present(w.window); });
  }
  bool close() override {
    if (!w_->alive) return false;
    auto w = w_;
    return gui::post([w] {
      // Checked again when the task runs: after two closes in a row the first one's destroy signal
      // has cleared alive, and the second does nothing.
      if (w->alive && w->window) gtk_widget_destroy(GTK_WIDGET(w->window));
    });
  }
  bool set_fullscreen(bool on) override {
    return op([on](WebViewWindow& w) { on ? gtk_window_fullscreen(w.window) : gtk_window_unfullscreen(w.window); });
  }
  bool unmaximize() override {
    return op([](WebViewWindow& w) { gtk_window_unmaximize(w.window); });
  }
  bool maximize() override {
    return op([](WebViewWindow& w) { gtk_window_maximize(w.window); });
  }
  bool minimize() override {
    return op([](WebViewWindow& w) { gtk_window_iconify(w.window); });
  }
  bool set_size(double width, double height) override {
    return op([width, height](WebViewWindow& w) { apply_size(w, width, height); });
  }
  bool center() override {
    return op([](WebViewWindow& w) { center_on_primary_monitor(w); });
  }
  bool set_always_on_top(bool on) override {
    return op([on](WebViewWindow& w) {
      // Remembered in the state as well, because GTK 3 has a setter for this hint but no getter.
      w.always_on_top = on;
      gtk_window_set_keep_above(w.window, on);
    });
  }
  bool set_decorations(bool on) override {
    return op([on](WebViewWindow& w) { gtk_window_set_decorated(w.window, on); });
  }
  bool is_alive() const override { return w_->alive; }
  std::optional<std::string> current_url() const override {
    auto w = w_;
    auto answer = gui::call([w]() -> std::optional<std::string> {
      if (!w->alive) return std::nullopt;
      return w->address.current();
    });
    // Two kinds of nothing become one for the caller: the call got no answer, or the window was
    // gone when it ran.
    if (!answer) return std::nullopt;
    return *answer;
  }
  bool navigate(const std::string& url) override {
    return op([url](WebViewWindow& w) {
      // Loading while a clear is under way could mix the new page's data with what is being
      // removed, so the address waits in the queue.
      if (w.clears_pending > 0) {
        w.queued_loads.push_back(url);  // after the clear has finished
      } else {
        webkit_web_view_load_uri(w.view, url.c_str());
      }
    });
  }
  bool clear_website_data() override {
    auto self = w_;
    return op([self](WebViewWindow& w) {
      // Counted before the clear starts, on the same thread that runs navigate's task, so a
      // navigate handed over after this one finds the count raised.
      ++w.clears_pending;
      WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(w.app->web_context());
      webkit_website_data_manager_clear(
          manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            // The callback owns this heap pointer and frees it. It kept the state alive during the
            // clear, which the window itself may not have survived.
            auto* held = static_cast<WindowPtr*>(data);
            auto w = *held;
            delete held;
            webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
            // With two clears under way, the first to finish leaves the count at 1 and the queue
            // untouched; the second one releases it.
            if (--w->clears_pending > 0) return;
            auto loads = std::move(w->queued_loads);
            w->queued_loads.clear();
            // The window went away during the clear: its queued addresses are dropped.
            if (!w->alive || !w->view) return;
            // Started in the order they were asked for, so the last address asked for is the one
            // that stays.
            for (const auto& url : loads) webkit_web_view_load_uri(w->view, url.c_str());
          },
          new WindowPtr(self));
    });
  }
  // fn is destroyed without being called if the window is gone; after_page_took_answers builds on
  // that.
  bool with_webview(std::function<void(WebKitWebView*)> fn) override {
    return op([fn = std::move(fn)](WebViewWindow& w) { fn(w.view); });
  }
  bool on_event(std::function<void(WindowEvent)> fn) override {
    return op([fn = std::move(fn)](WebViewWindow& w) { w.listeners.push_back(fn); });
  }

 private:
  // The path most operations take. The check on the calling thread gives an early false, and the
  // one inside the task is still needed because the window can be destroyed before the GTK thread
  // gets there. The copied pointer keeps the state valid until then.
  bool op(std::function<void(WebViewWindow&)> fn) const {
    if (!w_->alive) return false;
    auto w = w_;
    return gui::run([w, fn = std::move(fn)] {
      if (w->alive && w->window) fn(*w);
    });
  }
  WindowPtr w_;
};

}  // namespace

Window make_window_handle(std::shared_ptr<WebViewWindow> w) { return std::make_shared<GtkWindowHandle>(std::move(w)); }

namespace {

// Runs its task once: when asked, or when dropped unasked (a window gone before the GTK
// thread came to it).
class OnceTask {
 public:
  explicit OnceTask(std::function<void()> task) : task_(std::move(task)) {}
  OnceTask(const OnceTask&) = delete;
  OnceTask& operator=(const OnceTask&) = delete;
  ~OnceTask() { run(); }
  void run() {
    // Emptied before the call, so neither the destructor nor a call from within the task runs it
    // again.
    if (task_) std::exchange(task_, nullptr)();
  }

 private:
  std::function<void()> task_;
};

}  // namespace

void after_page_took_answers(const Window& window, std::function<void()> then) {
  // Whatever happens, then runs once: at once without a window, after the script is handed over,
  // or when the last copy of the pointer is dropped because the window is gone. So it may run on
  // the caller's thread or on the GTK thread.
  auto once = std::make_shared<OnceTask>(std::move(then));
  if (!window) return once->run();
  window->with_webview([once](WebKitWebView* view) {
    // No callback is passed: the script's result is not waited for.
    if (view) webkit_web_view_evaluate_javascript(view, "void 0", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    once->run();
  });
}

Result<std::shared_ptr<WebViewWindow>> build_window(GtkApp& app, const WindowSettings& settings, const std::string& ipc_script) {
  auto w = std::make_shared<WebViewWindow>();
  w->label = settings.label;
  w->app = &app;
  w->resizable = settings.resizable;
  w->always_on_top = settings.always_on_top;
  w->failed_load_page = settings.failed_load_page;

  // The layer's own script first, then the window's.
  w->content = webkit_user_content_manager_new();
  add_script(w->content, ipc_script);
  // Scripts run in the order they were added, so these can use what the layer's script has set up.
  for (const auto& source : settings.init_scripts) add_script(w->content, source);
  connect_ipc_handler(app, w);

  // Both properties can only be given at construction, which is why the manager, with its scripts
  // and handler, is prepared first.
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(),
                                         "user-content-manager", w->content, nullptr));
  w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));

  gtk_window_set_title(w->window, settings.title.c_str());
  gtk_window_set_default_size(w->window, px(settings.width), px(settings.height));
  if (settings.min_size) {
    GdkGeometry hints{};
    hints.min_width = px(settings.min_size->first);
    hints.min_height = px(settings.min_size->second);
    gtk_window_set_geometry_hints(w->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(w->window, settings.resizable);
  // The same rule as in apply_size: the default size alone would not hold for a window of fixed
  // size.
  if (!settings.resizable) gtk_widget_set_size_request(GTK_WIDGET(w->view), px(settings.width), px(settings.height));
  gtk_window_set_decorated(w->window, settings.decorations);
  gtk_window_set_keep_above(w->window, settings.always_on_top);
  if (settings.always_on_top) gtk_window_set_keep_below(w->window, FALSE);
  gtk_window_set_skip_taskbar_hint(w->window, settings.skip_taskbar);
  gtk_window_set_skip_pager_hint(w->window, settings.skip_taskbar);
  gtk_window_set_focus_on_map(w->window, settings.focus);
  if (settings.background) paint_background(*w, *settings.background);
  // The layer adds no drag-and-drop handling of its own: drops always go to the web engine.

  connect(w->window, "destroy", on_destroy, w);
  if (startup_marks_on()) {
    // The first frame GTK draws of this window.
    connect(
        w->window, "draw",
        +[](GtkWidget* widget, cairo_t*, gpointer data) -> gboolean {
          if (auto w = from(data)) mark_of(*w, "first-draw");
          // Matching on data removes just this handler, because each connect call has its own
          // weak_ptr. The mark is thus made once, and FALSE lets the normal drawing go on.
          g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, data);
          return FALSE;
        },
        w);
  }
  connect(w->window, "notify::is-active", on_active_changed, w);
  // The load signals are connected before load_first_page below, or the first page's events would
  // be missed.
  connect(w->view, "load-changed", on_load_changed, w);
  connect(w->view, "load-failed", on_load_failed, w);
  connect(w->view, "load-failed-with-tls-errors", on_load_failed_with_tls_errors, w);
  connect(w->view, "notify::uri", on_uri_changed, w);

  apply_media_and_permissions(w->view, settings, make_window_handle(w));

  // The view is shown even when the window stays hidden: a later show() on the handle shows only
  // the window, and an unshown child would leave it empty.
  gtk_widget_show(GTK_WIDGET(w->view));
  if (settings.maximized) gtk_window_maximize(w->window);  // also while hidden: applied when first shown
  // Needs the size set above, since the position is worked out from it.
  if (settings.centered) center_on_primary_monitor(*w);
  app.load_first_page(w, settings.load_after_setup, page_address(settings));
  if (settings.visible) {
    gtk_widget_show(GTK_WIDGET(w->window));
    if (settings.focus) gtk_window_present(w->window);
  }
  return w;
}

}  // namespace orlim::fw

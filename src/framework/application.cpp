/*
 * Starts the desktop application, runs its GTK main loop and carries events to the pages and
 * native listeners. run_application opens the display, binds the GUI executor to the calling
 * thread, builds a GtkApp and enters run, which hands the setup hook to the loop as its one-shot
 * start task. Window creation and event delivery happen on the GUI thread: create_window and the
 * emit calls go straight through or queue there, and report an error when the queue refuses them.
 * Event paths meet in deliver_to, which writes one script per listening page and then calls the
 * native listeners. The loop ends through quit_loop, whose stored code becomes the return value of
 * run.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/bounded_json.hpp"
#include "base/startup_marks.hpp"
#include "framework/gtk_app.hpp"
#include "framework/gui_executor.hpp"
#include "framework/ipc_protocol.hpp"

namespace orlim::fw {
namespace {

// _Exit runs no static destructors or atexit handlers and need not flush streams, so the message
// is flushed by hand before it.
[[noreturn]] void fail_process(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

bool is_valid_label(const std::string& label) { return is_valid_event_name(label); }

// The default icon of every window, from the configured RGBA picture.
void set_default_icon(const AppConfig& config) {
  if (config.icon_width <= 0 || config.icon_height <= 0) return;
  // Both sides are widened to size_t before multiplying, so the product is not computed in int. At
  // four bytes per pixel a 32 by 32 icon needs 4096 bytes; a shorter buffer leaves the default
  // icon unset instead of letting GDK read past its end.
  size_t need = static_cast<size_t>(config.icon_width) * static_cast<size_t>(config.icon_height) * 4;
  if (config.icon_rgba.size() < need) return;
  // gdk_pixbuf_new_from_data keeps the pointer and does not copy the pixels, so they live in a
  // heap vector of their own. The destroy callback deletes that vector once the last reference to
  // the pixbuf is gone, which may be long after this function returns.
  auto* copy = new std::vector<uint8_t>(config.icon_rgba);
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(
      copy->data(), GDK_COLORSPACE_RGB, TRUE, 8, config.icon_width, config.icon_height, config.icon_width * 4,
      [](guchar*, gpointer data) { delete static_cast<std::vector<uint8_t>*>(data); }, copy);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
}

// Builds a context with its own data manager, whose reference goes to the caller. A configured
// website_data_dir gets "data" and "cache" below it; otherwise both directories lie in the user's
// XDG data and cache locations, named after the identifier, or "orlim" when there is none.
WebKitWebContext* new_web_context(const AppConfig& config) {
  std::string dir = config.identifier.empty() ? std::string("orlim") : config.identifier;
  bool own = !config.website_data_dir.empty();
  gchar* data = own ? g_build_filename(config.website_data_dir.c_str(), "data", nullptr)
                    : g_build_filename(g_get_user_data_dir(), dir.c_str(), nullptr);
  gchar* cache = own ? g_build_filename(config.website_data_dir.c_str(), "cache", nullptr)
                     : g_build_filename(g_get_user_cache_dir(), dir.c_str(), nullptr);
  auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data, "base-cache-directory", cache, nullptr));
  g_free(data);
  g_free(cache);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, nullptr));
  g_object_unref(manager);
  return context;
}

}  // namespace

// The order matters: the script needs the key, the asset scheme needs the context, and the plugins
// receive *this, so they come last, when the other members are set. No shared_ptr owns the object
// yet, so shared_from_this cannot work inside this constructor.
GtkApp::GtkApp(AppConfig config, InvokeHandler handler)
    : config_(std::move(config)), handler_(std::move(handler)), ipc_key_(new_ipc_key()) {
  ipc_script_ = ipc_script(ipc_key_);
  loop_ = g_main_loop_new(nullptr, FALSE);
  context_ = new_web_context(config_);
  startup_mark("web-context");
  register_asset_scheme(context_, config_.asset);
  startup_mark("asset-scheme");
  set_default_icon(config_);
  startup_mark("icon");
  register_core_plugins(*this);
  startup_mark("core-plugins");
}

GtkApp::~GtkApp() {
  if (context_) g_object_unref(context_);
  if (loop_) g_main_loop_unref(loop_);
}

// Blocks until the loop quits. The object must already be owned by a shared_ptr, because the start
// task takes one through shared_from_this and so keeps the app alive until that task is destroyed.
int GtkApp::run(SetupHook setup) {
  struct Start {
    std::shared_ptr<GtkApp> app;
    SetupHook setup;
  };
  // The hook runs from inside the running loop, so windows it creates and calls it makes meet a
  // live GUI thread. G_PRIORITY_DEFAULT puts the task ahead of ordinary idle work, and
  // G_SOURCE_REMOVE makes it run once.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* start = static_cast<Start*>(data);
        if (start->setup) {
          auto& app = *start->app;
          // While this flag is set, load_first_page parks the loads that asked to wait. It drops
          // before the parked loads are started, so later requests go directly to the view.
          app.in_setup_ = true;
          auto done = start->setup(start->app);
          app.in_setup_ = false;
          if (!done) fail_process("Failed to setup app: " + done.error());
          // The list is moved to a local before the loop, so nothing that happens during a load
          // can change what is being iterated; clear() then gives the moved-from member a known
          // empty state.
          auto loads = std::move(app.loads_after_setup_);
          app.loads_after_setup_.clear();
          for (const auto& [held, address] : loads) {
            // Parked entries hold weak references, so a window closed during setup is skipped here
            // and is not kept alive by its pending load.
            auto w = held.lock();
            if (!w || !w->alive || !w->view) continue;
            webkit_web_view_load_uri(w->view, address.c_str());
            if (startup_marks_on()) startup_mark(("load-asked-" + w->label).c_str());
          }
        }
        return G_SOURCE_REMOVE;
      },
      new Start{shared_from_this(), std::move(setup)}, [](gpointer data) { delete static_cast<Start*>(data); });
  g_main_loop_run(loop_);
  gui::shutdown();
  return exit_code_.load();
}

void GtkApp::quit_loop(int code) {
  // Stored before the loop is told to stop, since run reads the code as soon as g_main_loop_run
  // returns.
  exit_code_.store(code);
  g_main_loop_quit(loop_);  // safe from any thread
}

void GtkApp::exit(int code) { quit_loop(code); }

// Two results are nested on the queued path: the outer one tells whether the task ran on the GUI
// thread at all, the inner one is the outcome of creating the window. The settings are copied into
// the task, which also holds a shared_ptr to the app.
Result<Window> GtkApp::create_window(WindowSettings settings) {
  if (gui::on_gui_thread()) return create_on_gui_thread(std::move(settings));
  auto self = shared_from_this();
  auto made = gui::call([self, settings]() -> Result<Window> { return self->create_on_gui_thread(settings); });
  if (!made) return Error{"the event loop is not running"};
  return std::move(*made);
}

// The label is checked for form and then for uniqueness before anything is built, so a refused
// call leaves no half-made window. Registration in windows_ follows a successful build, which
// means a failed build does not occupy its label.
Result<Window> GtkApp::create_on_gui_thread(WindowSettings settings) {
  if (!is_valid_label(settings.label)) {
    return Error{"Window label must include only alphanumeric characters, `-`, `/`, `:` and `_`."};
  }
  if (windows_.find(settings.label)) return Error{"a window with the label `" + settings.label + "` already exists"};
  auto built = build_window(*this, settings, ipc_script_);
  if (!built) return std::move(built).take_error();
  auto w = *built;
  windows_.add(w->label, w);
  return make_window_handle(w);
}

// With after_setup set and the setup hook still running, the address is kept for the start task in
// run. In every other case the load begins at once.
void GtkApp::load_first_page(const std::shared_ptr<WebViewWindow>& w, bool after_setup, const std::string& address) {
  if (after_setup && in_setup_) {
    loads_after_setup_.emplace_back(w, address);
  } else {
    webkit_web_view_load_uri(w->view, address.c_str());
  }
}

// Gives null both for an unknown label and for a window that is still registered but no longer
// alive, so callers have to test the handle.
Window GtkApp::window(const std::string& label) {
  auto w = windows_.find(label);
  if (!w || !w->alive) return nullptr;
  return make_window_handle(w);
}

Result<void> GtkApp::emit(const std::string& name, const nlohmann::json& payload) {
  if (auto ok = check_event_name(name); !ok) return ok;
  if (gui::on_gui_thread()) {
    deliver_event(name, payload, nullptr);
    return {};
  }
  // The queued task outlives this call, so it owns copies of the name and payload and a reference
  // to the app; capturing the parameters by reference would leave them dangling.
  auto self = shared_from_this();
  if (!gui::run([self, name, payload] { self->deliver_event(name, payload, nullptr); })) {
    return Error{"the event loop is not running"};
  }
  return {};
}

// The text is parsed once on the calling thread, so bad JSON is reported to the caller and not
// lost in the queue. Both forms travel on: pages receive the original text without a second
// serialization, native listeners receive the parsed value.
Result<void> GtkApp::emit_json_text(const std::string& name, const std::string& payload_json) {
  if (auto ok = check_event_name(name); !ok) return ok;
  auto read = read_bounded_json(payload_json);
  if (!read.ok()) return Error{"event payload is not JSON"};
  auto payload = std::move(read.value);
  if (gui::on_gui_thread()) {
    deliver_event_text(name, payload_json, payload, nullptr);
    return {};
  }
  auto self = shared_from_this();
  if (!gui::run([self, name, payload_json, payload = std::move(payload)] {
        self->deliver_event_text(name, payload_json, payload, nullptr);
      })) {
    return Error{"the event loop is not running"};
  }
  return {};
}

Result<void> GtkApp::emit_delivered(const std::string& name, const nlohmann::json& payload,
                                    std::function<void()> delivered) {
  if (auto ok = check_event_name(name); !ok) return ok;
  auto self = shared_from_this();
  // Unlike emit, this queues even when called on the GUI thread, so `delivered` does not run
  // inside this call's own delivery step. The lambda is mutable because the callback is moved out
  // of it.
  if (!gui::run([self, name, payload, delivered = std::move(delivered)]() mutable {
        self->deliver_event(name, payload, nullptr, std::move(delivered));
      })) {
    return Error{"the event loop is not running"};
  }
  return {};
}

int GtkApp::listen(const std::string& name, std::function<void(const nlohmann::json&)> fn) {
  return native_.add(name, std::move(fn));
}

void GtkApp::unlisten(int id) { native_.remove(id); }

void GtkApp::deliver_event(const std::string& name, const nlohmann::json& payload, const std::string* target,
                           std::function<void()> delivered) {
  deliver_to(name, nullptr, payload, target, std::move(delivered));
}

void GtkApp::deliver_event_text(const std::string& name, const std::string& payload_text, const nlohmann::json& payload,
                                const std::string* target, std::function<void()> delivered) {
  deliver_to(name, &payload_text, payload, target, std::move(delivered));
}

namespace {

// Counts the pages still running one event's delivery script. WebKit answers every
// evaluation, also when the view goes away first.
struct PendingDelivery {
  int pages = 1;  // held by the sender until every script is queued
  std::function<void()> done;
  // The last release runs the callback and deletes the object, so the pointer must not be touched
  // afterwards. With two listening pages the count goes from 1 to 3, and the sender and both pages
  // each take one off. The count is a plain int, which fits because senders and WebKit answers
  // share the GUI thread.
  void release() {
    if (--pages == 0) {
      if (done) done();
      delete this;
    }
  }
};

// A script that failed still counts as answered: the error is freed and the release happens either
// way, otherwise one broken page would hold back the callback for good.
void delivery_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
    g_object_unref(value);
  }
  if (error) g_error_free(error);
  static_cast<PendingDelivery*>(data)->release();
}

}  // namespace

void GtkApp::deliver_to(const std::string& name, const std::string* payload_text, const nlohmann::json& payload,
                        const std::string* target, std::function<void()> delivered) {
  PendingDelivery* pending = delivered ? new PendingDelivery{1, std::move(delivered)} : nullptr;
  // Who listens first: a payload nobody listens to is never written, and one that some
  // window listens to is written once for all of them.
  std::vector<std::pair<WebKitWebView*, std::vector<int>>> listening;
  for (const auto& w : windows_.all()) {
    if (!w->alive || !w->view) continue;
    // A target narrows delivery to the window with that label; a null target means all live
    // windows.
    if (target && w->label != *target) continue;
    std::vector<int> ids;
    for (const auto& [id, event] : w->page_listeners) {
      if (event == name) ids.push_back(id);
    }
    if (!ids.empty()) listening.emplace_back(w->view, std::move(ids));
  }
  if (!listening.empty()) {
    // The replace handler turns invalid UTF-8 into replacement characters, where the default
    // handler would throw out of a GUI callback.
    std::string quoted_payload =
        quote_payload(payload_text ? *payload_text : payload.dump(-1, ' ', false, json::error_handler_t::replace));
    for (const auto& [view, ids] : listening) {
      std::string script = delivery_script(name, quoted_payload, ids);
      // Counted only when a callback is waiting, and before the evaluation starts, so an answer is
      // matched by a hold that already exists.
      if (pending) ++pending->pages;
      webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          pending ? delivery_evaluated : nullptr, pending);
    }
  }
  // Native listeners hear untargeted events only, and get the parsed payload after the page
  // scripts have been queued.
  if (!target) {
    for (const auto& fn : native_.of(name)) fn(payload);
  }
  // Drops the sender's own hold. When no page listens this is the last one, so the callback runs
  // right here.
  if (pending) pending->release();
}

void GtkApp::window_destroyed(const std::shared_ptr<WebViewWindow>& w) {
  windows_.remove(w->label, w.get());
  // The last window gone ends the application.
  if (windows_.empty()) quit_loop(0);
}

namespace {

// The engine reads its switch as "off unless the text is 0".
bool engine_compositing_off() {
  const char* v = std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  return v != nullptr && std::strcmp(v, "0") != 0;
}

// With the engine's compositing off nothing in this process draws with GL, yet GDK probes
// GLX when it opens the display (a driver load and a round of server queries, the largest
// single cost before the first window). GDK reads GDK_GL only while it initialises, so it
// is set for that call alone: programs the shell starts later never see it. A value the
// user gave stays as it was.
bool open_display() {
  // Remembered in a constant so that the unsetenv below removes only a value set here. Testing the
  // variable again after the call could not tell the two cases apart.
  const bool skip_gl = engine_compositing_off() && std::getenv("GDK_GL") == nullptr;
  if (skip_gl) setenv("GDK_GL", "disable", 1);
  const bool opened = gtk_init_check(nullptr, nullptr);
  if (skip_gl) unsetenv("GDK_GL");
  return opened;
}

}  // namespace

int run_application(AppConfig config, InvokeHandler handler, SetupHook setup) {
  if (!open_display()) {
    fail_process("error while running orlim desktop shell: cannot open the display");
  }
  startup_mark("gtk-init");
  // The names are in place before GtkApp and its windows exist, since GDK stamps the program class
  // on a toplevel when its native window is made.
  if (!config.window_class.empty()) {
    g_set_prgname(config.window_class.c_str());
    gdk_set_program_class(config.window_class.c_str());
  }
  // Binding precedes the constructor and the loop, because create_window and emit ask the executor
  // which thread is the GUI thread.
  gui::bind_to_current_thread();
  // Owned by a shared_ptr from the start, as run and the queued tasks depend on shared_from_this.
  auto app = std::make_shared<GtkApp>(std::move(config), std::move(handler));
  return app->run(std::move(setup));
}

}  // namespace orlim::fw

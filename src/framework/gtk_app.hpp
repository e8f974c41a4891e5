// The GTK implementation of the application and its windows, as the layer's own files
// (window handles, IPC, core plugins) see it. Nothing above the layer includes this.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "framework/app.hpp"
#include "framework/committed_address.hpp"
#include "framework/events.hpp"
#include "framework/invoke_router.hpp"
#include "framework/resource_table.hpp"
#include "framework/window_registry.hpp"

namespace orlim::fw {

class GtkApp;

// One window with its web view. Everything but `label` and `alive` belongs to the GTK thread.
struct WebViewWindow {
  std::string label;
  std::atomic<bool> alive{true};
  GtkApp* app = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  CommittedAddress address;
  std::map<int, std::string> page_listeners;  // listener id -> event name, this document only
  int clears_pending = 0;
  std::vector<std::string> queued_loads;
  std::vector<std::function<void(WindowEvent)>> listeners;
  bool always_on_top = false;
  bool resizable = true;
  bool devtools_open = false;
  FailedLoadPage failed_load_page;
  bool tls_refused = false;         // the load under way failed on its certificate
  bool failed_page_loading = false;  // the next commit is the failed-load page
};

Window make_window_handle(std::shared_ptr<WebViewWindow> w);

class GtkApp : public App, public std::enable_shared_from_this<GtkApp> {
 public:
  GtkApp(AppConfig config, InvokeHandler handler);
  ~GtkApp() override;

  // App
  StateRegistry& states() override { return states_; }
  void exit(int code) override;
  Result<Window> create_window(WindowSettings settings) override;
  Window window(const std::string& label) override;
  Result<void> emit(const std::string& name, const nlohmann::json& payload) override;
  Result<void> emit_json_text(const std::string& name, const std::string& payload_json) override;
  Result<void> emit_delivered(const std::string& name, const nlohmann::json& payload,
                              std::function<void()> delivered) override;
  int listen(const std::string& name, std::function<void(const nlohmann::json&)> fn) override;
  void unlisten(int id) override;

  // Runs the loop with `setup` called first; the loop's exit code.
  int run(SetupHook setup);

  // For the layer's own files, on the GTK thread.
  const AppConfig& config() const { return config_; }
  PluginRegistry& plugins() { return plugins_; }
  WindowRegistry<WebViewWindow>& windows() { return windows_; }
  WebKitWebContext* web_context() const { return context_; }
  const std::string& ipc_key() const { return ipc_key_; }
  // To the page listeners of `target` only (every window when none) and, without a target,
  // to the native listeners. `delivered`, when given, runs once every page has run the
  // delivery script.
  void deliver_event(const std::string& name, const nlohmann::json& payload, const std::string* target,
                     std::function<void()> delivered = nullptr);
  void deliver_event_text(const std::string& name, const std::string& payload_text, const nlohmann::json& payload,
                          const std::string* target, std::function<void()> delivered = nullptr);
  void handle_message(const std::shared_ptr<WebViewWindow>& w, JSCValue* value, WebKitScriptMessageReply* reply);
  void window_destroyed(const std::shared_ptr<WebViewWindow>& w);
  bool developer_extras() const { return developer_extras_; }
  ResourceTable& resources() { return resources_; }
  // The window's first page: asked for now, or once the setup hook has returned when the
  // window asks for it and the hook is running.
  void load_first_page(const std::shared_ptr<WebViewWindow>& w, bool after_setup, const std::string& address);

 private:
  Result<Window> create_on_gui_thread(WindowSettings settings);
  // `payload_text`: the payload already written, or null to write it when someone listens.
  void deliver_to(const std::string& name, const std::string* payload_text, const nlohmann::json& payload,
                  const std::string* target, std::function<void()> delivered);
  void quit_loop(int code);

  AppConfig config_;
  InvokeHandler handler_;
  StateRegistry states_;
  PluginRegistry plugins_;
  WindowRegistry<WebViewWindow> windows_;
  NativeListeners native_;
  ResourceTable resources_;
  WebKitWebContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::atomic<int> exit_code_{0};
  std::string ipc_key_;
  std::string ipc_script_;
  bool developer_extras_ = false;
  bool in_setup_ = false;
  std::vector<std::pair<std::weak_ptr<WebViewWindow>, std::string>> loads_after_setup_;
};

// Creates the window and web view of `settings`; on the GTK thread.
Result<std::shared_ptr<WebViewWindow>> build_window(GtkApp& app, const WindowSettings& settings, const std::string& ipc_script);
void connect_ipc_handler(GtkApp& app, const std::shared_ptr<WebViewWindow>& w);
void register_asset_scheme(WebKitWebContext* context, std::function<std::optional<Asset>(const std::string&)> asset);
void register_core_plugins(GtkApp& app);

}  // namespace orlim::fw

// The running application as commands, hooks and threads see it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/bounded_json.hpp"
#include "base/result.hpp"
#include "framework/events.hpp"
#include "framework/invocation.hpp"
#include "framework/state_registry.hpp"
#include "framework/window.hpp"

namespace orlim::fw {

class App {
 public:
  virtual ~App() = default;

  virtual StateRegistry& states() = 0;
  // Ends the event loop with `code` as the process's exit status; from any thread.
  virtual void exit(int code) = 0;
  // From any thread; off the GTK thread the creation is posted and waited for.
  virtual Result<Window> create_window(WindowSettings settings) = 0;
  // The live window of that label, or null.
  virtual Window window(const std::string& label) = 0;
  // To every page listener and native listener of `name`, in order; from any thread.
  // Names: letters, digits, "-", "/", ":", "_".
  virtual Result<void> emit(const std::string& name, const nlohmann::json& payload) = 0;
  // As emit, with the payload already written as JSON text, so that a record keeps its
  // field order on the way to the pages.
  virtual Result<void> emit_json_text(const std::string& name, const std::string& payload_json) {
    auto read = read_bounded_json(payload_json);
    if (!read.ok()) return Error{"event payload is not JSON"};
    return emit(name, read.value);
  }
  // As emit; `delivered` runs once every page has run its listeners for it (on the GTK
  // thread), never when the send fails. A page that is gone counts as delivered.
  virtual Result<void> emit_delivered(const std::string& name, const nlohmann::json& payload,
                                      std::function<void()> delivered) {
    auto sent = emit(name, payload);
    if (sent && delivered) delivered();
    return sent;
  }
  virtual int listen(const std::string& name, std::function<void(const nlohmann::json&)> fn) = 0;
  virtual void unlisten(int id) = 0;
};

// Scheme of the embedded assets: "orlim://localhost/index.html".
inline constexpr const char* kAssetScheme = "orlim";

struct AccessQuery {
  const std::string& command;
  const std::string& label;
  const std::string& url;  // committed document address
  bool local;              // the page is served from the asset scheme
};

struct Asset {
  std::vector<uint8_t> bytes;
  std::string content_type;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  // The X window class of every window (WM_CLASS); the desktop entry's StartupWMClass
  // names it. Empty: the toolkit's default.
  std::string window_class;
  // Granted to this label and page? Consulted before any argument is read.
  std::function<bool(const AccessQuery&)> check_access;
  // The asset for a request path of the asset scheme, or none (404).
  std::function<std::optional<Asset>(const std::string& path)> asset;
  // Where the web views keep their data and cache; empty: the user's data and cache
  // folders, each with `identifier` below it.
  std::string website_data_dir;
  // Default window icon, RGBA rows top first.
  std::vector<uint8_t> icon_rgba;
  int icon_width = 0, icon_height = 0;
};

// Consumes the invocation (moving it out) and answers true for a known name; false leaves
// it untouched and the framework answers "Command {} not found". Long string members of
// its payload may be held in the message's text (Payload::held): the argument readers
// read them, a reader of the payload's values materializes it first.
using InvokeHandler = std::function<bool(Invocation&)>;
using SetupHook = std::function<Result<void>(const AppHandle&)>;

// Builds the application, calls `setup` once on the GTK thread after the loop has started,
// runs the loop on the calling thread and returns its exit code. Failing to build prints
// "error while running orlim desktop shell: {}" and ends the process.
int run_application(AppConfig config, InvokeHandler handler, SetupHook setup);

}  // namespace orlim::fw

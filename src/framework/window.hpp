// A window of the shell as commands and threads see it: a copyable, thread-safe handle.
// The GTK implementation runs an operation at once on the GTK thread and posts it from
// any other thread; tests use a recording fake.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace orlim::fw {

enum class WindowEvent { FocusGained, FocusLost, Destroyed };

class WindowOps {
 public:
  virtual ~WindowOps() = default;

  virtual std::string label() const = 0;

  // Each answers whether the request could be handed over to the GTK thread.
  virtual bool show() = 0;
  virtual bool set_focus() = 0;
  virtual bool close() = 0;  // always queued, also on the GTK thread
  virtual bool set_fullscreen(bool on) = 0;
  virtual bool unmaximize() = 0;
  virtual bool maximize() = 0;
  virtual bool minimize() = 0;
  virtual bool set_size(double width, double height) = 0;  // logical pixels
  virtual bool center() = 0;
  virtual bool set_always_on_top(bool on) = 0;
  virtual bool set_decorations(bool on) = 0;

  // The window (and its web view) still exists.
  virtual bool is_alive() const = 0;
  // The committed document address; none before the first commit, while a new load
  // is between started and committed, or when the window is gone. Off the GTK thread
  // this waits for the GTK thread's answer.
  virtual std::optional<std::string> current_url() const = 0;
  // Hands a load of `url` to the GTK thread; waits for a pending clear of website data.
  virtual bool navigate(const std::string& url) = 0;
  // Hands "clear all website data" to the GTK thread; does not wait for it to finish.
  virtual bool clear_website_data() = 0;
  // Runs `fn` later (or at once on the GTK thread) with the native web view.
  virtual bool with_webview(std::function<void(WebKitWebView*)> fn) = 0;
  // Adds a listener of this window's events, called on the GTK thread.
  virtual bool on_event(std::function<void(WindowEvent)> fn) = 0;
};

using Window = std::shared_ptr<WindowOps>;

// Runs `then` on the GTK thread such that the page of `window` runs what it was sent
// before this call (answers to its calls, with the promise reactions they queue) before
// anything sent from `then` on. The engine runs an answer's reactions only at the end of
// the next script it evaluates, which may be a later event's delivery; a script evaluated
// in between runs them first. Nothing waits for the page. Without a live window `then`
// runs at once, on the calling thread.
void after_page_took_answers(const Window& window, std::function<void()> then);

struct Rgba {
  uint8_t r, g, b, a;
};

// What a page asks the engine for; the window's decision function answers each request.
enum class PermissionKind { Geolocation, UserMedia, DisplayCapture, Other };
// `committed_url` is the top-level address committed at the time of the request.
using PermissionDecision =
    std::function<bool(PermissionKind kind, const std::optional<std::string>& committed_url)>;

// Why a load ended before its document committed, as a user is told it.
enum class LoadFailure { NoNetwork, NameNotFound, CertificateRefused, TimedOut };

// What a window that has no page of its own shows instead of a blank view: the HTML for
// the failing address and the reason, or an empty text for nothing.
using FailedLoadPage = std::function<std::string(const std::string& failing_uri, LoadFailure reason)>;

// What a new window shows and how it looks. Unset optionals keep the toolkit's defaults.
struct WindowSettings {
  std::string label;
  // Either an application page served from the embedded assets ("index.html") or an
  // external address (already parsed and serialised by the caller).
  bool external = false;
  std::string page;
  std::string title;
  double width = 800, height = 600;
  std::optional<std::pair<double, double>> min_size;
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool centered = false;
  bool visible = true;
  bool maximized = false;
  bool focus = true;
  bool native_drag_drop = true;
  // Made in the setup hook: the page is asked for when the hook has returned, after the
  // pages of the windows the hook makes later. The engine starts a page's web process at its
  // first load, and the first of all those loads also does the engine's one-time set-up.
  bool load_after_setup = false;
  std::optional<Rgba> background;
  // Injected after the layer's own script, top frame only, at document start.
  std::vector<std::string> init_scripts;
  // WebRTC and media streams in the page.
  bool media_capture = false;
  // Decides the page's permission requests; empty: the engine's own handling.
  PermissionDecision permission_decision;
  // Shown when a load fails before it commits while the window has no document of its
  // own yet (or shows this page already). The page lives at kFailedLoadAddress, which no
  // access rule admits, so it can call nothing.
  FailedLoadPage failed_load_page;
};

}  // namespace orlim::fw

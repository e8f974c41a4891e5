// Recording fakes of the window and application handles, for tests above the GTK layer.
#pragma once

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/app.hpp"
#include "framework/events.hpp"
#include "framework/window.hpp"

namespace orlim::fw::testing {

// Operations go through record(), which logs them and decides their result, so a test can check
// both what was asked and how the caller takes a failure.
class FakeWindow : public WindowOps {
 public:
  explicit FakeWindow(std::string label, std::optional<std::string> url = std::nullopt)
      : label_(std::move(label)), url_(std::move(url)) {}

  // Operations recorded in order, e.g. "show", "set_size 320x240", "navigate https://..".
  std::vector<std::string> ops;
  // Operations whose hand-over fails ("show", "set_size", ...).
  std::set<std::string> failing;
  // Once false, operations still get logged but fail, current_url() is empty and FakeApp::window()
  // no longer finds the window. close() does not clear it; the test does.
  bool alive = true;

  std::string label() const override { return label_; }
  bool show() override { return record("show"); }
  bool set_focus() override { return record("set_focus"); }
  bool close() override { return record("close"); }
  bool set_fullscreen(bool on) override { return record("set_fullscreen", on ? "true" : "false"); }
  bool unmaximize() override { return record("unmaximize"); }
  bool maximize() override { return record("maximize"); }
  bool minimize() override { return record("minimize"); }
  bool set_size(double w, double h) override { return record("set_size", num(w) + "x" + num(h)); }
  bool center() override { return record("center"); }
  bool set_always_on_top(bool on) override { return record("set_always_on_top", on ? "true" : "false"); }
  bool set_decorations(bool on) override { return record("set_decorations", on ? "true" : "false"); }
  bool is_alive() const override { return alive; }
  std::optional<std::string> current_url() const override {
    std::lock_guard lock(mu_);
    // The address is hidden, not erased, while the window is not alive.
    return alive ? url_ : std::nullopt;
  }
  void set_url(std::optional<std::string> url) {
    std::lock_guard lock(mu_);
    url_ = std::move(url);
  }
  // Only logged: current_url() keeps its value until set_url() is called.
  bool navigate(const std::string& url) override { return record("navigate", url); }
  bool clear_website_data() override { return record("clear_website_data"); }
  // The function is dropped unrun, as there is no web view to give it.
  bool with_webview(std::function<void(WebKitWebView*)>) override { return record("with_webview"); }
  bool on_event(std::function<void(WindowEvent)> fn) override {
    // Kept even when "on_event" is set to fail, so fire() reaches it all the same.
    listeners.push_back(std::move(fn));
    return record("on_event");
  }
  // Runs the listeners on the caller's thread in the order they were added. A listener must not
  // add another, since growing the vector would invalidate this loop.
  void fire(WindowEvent e) {
    for (auto& fn : listeners) fn(e);
  }
  std::vector<std::function<void(WindowEvent)>> listeners;

 private:
  static std::string num(double v) {
    char buf[64];
    // Drops trailing zeros, so 320.0 becomes "320"; six significant digits are kept, so 1234567
    // becomes "1.23457e+06".
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
  }
  bool record(const std::string& op, const std::string& arg = "") {
    std::lock_guard lock(mu_);
    ops.push_back(arg.empty() ? op : op + " " + arg);
    // Looked up by the bare operation name: "set_size" in failing fails each size, while "set_size
    // 320x240" matches nothing.
    return alive && !failing.count(op);
  }
  std::string label_;
  std::optional<std::string> url_;
  mutable std::mutex mu_;
};

// Tests read the public records directly, without the mutex, so they should do so only when no
// other thread can still be adding to them.
class FakeApp : public App {
 public:
  StateRegistry registry;
  std::vector<int> exits;
  std::vector<std::pair<std::string, nlohmann::json>> events;
  std::vector<std::pair<std::string, std::string>> event_texts;  // emit_json_text as sent
  std::vector<WindowSettings> created;
  std::map<std::string, std::shared_ptr<FakeWindow>> windows;
  bool fail_create = false;

  StateRegistry& states() override { return registry; }
  void exit(int code) override {
    std::lock_guard lock(mu_);
    exits.push_back(code);
  }
  Result<Window> create_window(WindowSettings settings) override {
    std::lock_guard lock(mu_);
    // A refused creation leaves no trace in windows or created.
    if (fail_create) return Error{"window creation failed"};
    // Only an external page gives the window an address; otherwise current_url() is empty until
    // set_url().
    auto w = std::make_shared<FakeWindow>(settings.label, settings.external ? std::optional(settings.page) : std::nullopt);
    // A second window with the same label takes the first one's place here; handles already given
    // out keep the first alive.
    windows[settings.label] = w;
    // Moved last, because the label and page are still read above.
    created.push_back(std::move(settings));
    return Window(w);
  }
  Window window(const std::string& label) override {
    std::lock_guard lock(mu_);
    // As the real one: a closed window is no longer found by its label.
    auto it = windows.find(label);
    return it == windows.end() || !it->second->alive ? nullptr : it->second;
  }
  Result<void> emit(const std::string& name, const nlohmann::json& payload) override {
    // A refused name is returned before anything is recorded.
    if (auto ok = check_event_name(name); !ok) return ok;
    std::lock_guard lock(mu_);
    events.emplace_back(name, payload);
    return {};
  }
  Result<void> emit_json_text(const std::string& name, const std::string& payload_json) override {
    {
      // Released before the base version runs, so that it may call emit(), which locks this same
      // non-recursive mutex.
      std::lock_guard lock(mu_);
      event_texts.emplace_back(name, payload_json);
    }
    return App::emit_json_text(name, payload_json);
  }
  // The callback is dropped and the id is always 0, so emitted events reach no listener; tests
  // look at the records instead.
  int listen(const std::string&, std::function<void(const nlohmann::json&)>) override { return 0; }
  void unlisten(int) override {}

 private:
  std::mutex mu_;
};

}  // namespace orlim::fw::testing

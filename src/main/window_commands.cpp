#include "main/window_commands.hpp"

#include <unistd.h>

#include <algorithm>

#include "base/js_quote.hpp"
#include "base/os_error.hpp"
#include "base/process.hpp"
#include "bridge_script.hpp"
#include "framework/args.hpp"
#include "main/commands.hpp"
#include "main/gates.hpp"

namespace orlim {

namespace {

Result<void> handed(bool ok) {
  if (ok) return {};
  return Error{kWindowRequestFailedText};
}

constexpr const char* kDefaultLabel = "orlim-game";
constexpr size_t kMaxLabel = 48;
constexpr const char* kDefaultTitle = "اورلیم";

}  // namespace

double clamp_size(double value, double smallest, double largest) {
  return std::min(std::max(value, smallest), largest);
}

Result<void> window_ctl(fw::WindowOps& w, std::string_view op, std::optional<double> width,
                        std::optional<double> height) {
  if (op == "size") {
    double wd = clamp_size(width.value_or(1280), 320, 7680);
    double ht = clamp_size(height.value_or(800), 240, 4320);
    w.set_fullscreen(false);
    w.unmaximize();
    if (!w.set_size(wd, ht)) return handed(false);
    w.center();
    return {};
  }
  if (op == "close") return handed(w.close());
  if (op == "front") {
    w.show();
    return handed(w.set_focus());
  }
  if (op == "ontop") return handed(w.set_always_on_top(true));
  if (op == "notontop") return handed(w.set_always_on_top(false));
  if (op == "framed") return handed(w.set_decorations(true));
  if (op == "frameless") return handed(w.set_decorations(false));
  if (op == "maximize") return handed(w.maximize());
  if (op == "minimize") return handed(w.minimize());
  if (op == "fullscreen") return handed(w.set_fullscreen(true));
  return Error{"orlim_window_ctl: unknown op"};
}

std::string window_label_from(const std::optional<std::string>& label) {
  std::string out;
  for (char c : label.value_or(kDefaultLabel)) {
    if (out.size() == kMaxLabel) break;
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (keep) out += c;
  }
  return out.empty() ? kDefaultLabel : out;
}

std::string open_window_init_script(std::string_view panel, std::string_view bridge) {
  return "window.__VX_PANEL_URL=" + js_quote(panel) + ";\n" + std::string(bridge);
}

Result<void> open_window(fw::App& app, std::string_view panel, const std::string& url, std::optional<double> width,
                         std::optional<double> height, const std::optional<std::string>& label,
                         const std::optional<std::string>& title) {
  auto checked = check_panel_address(panel, url);
  switch (checked.verdict) {
    case PanelAddress::NoPanel: return Error{"orlim_open_window: no panel address"};
    case PanelAddress::BadAddress: return Error{"orlim_open_window: bad address"};
    case PanelAddress::ForeignHost: return Error{"orlim_open_window: foreign host refused"};
    case PanelAddress::Accepted: break;
  }
  std::string name = window_label_from(label);
  if (auto existing = app.window(name)) {
    existing->show();
    existing->set_focus();
    return {};
  }
  auto panel_href = check_panel_address(panel, panel);
  fw::WindowSettings settings;
  settings.label = name;
  settings.external = true;
  settings.page = checked.href;
  settings.title = title.value_or(kDefaultTitle);
  settings.width = clamp_size(width.value_or(1280), 480, 7680);
  settings.height = clamp_size(height.value_or(800), 360, 4320);
  settings.focus = true;
  settings.init_scripts = {open_window_init_script(panel_href.href, kBridgeScript)};
  auto created = app.create_window(std::move(settings));
  if (!created) return std::move(created).take_error();
  (*created)->set_focus();
  return {};
}

Result<void> open_app_window(std::string_view panel, const std::string& url,
                             const std::function<Result<std::string>()>& executable) {
  auto checked = check_panel_address(panel, url);
  switch (checked.verdict) {
    case PanelAddress::NoPanel: return Error{"orlim_open_app_window: no panel address"};
    case PanelAddress::BadAddress: return Error{"bad address"};
    case PanelAddress::ForeignHost: return Error{"foreign host refused"};
    case PanelAddress::Accepted: break;
  }
  auto program = executable();
  if (!program) return std::move(program).take_error();
  Command command;
  command.argv = {*program, checked.href};
  command.search_path = false;
  command.in = Stdio::Inherit;
  auto started = spawn_detached(command);
  if (!started) return std::move(started).take_error();
  return {};
}

Result<void> gate_open(const fw::Window& window) {
  if (!is_own_page(window)) return Error{"gate: not the application's own page"};
  return handed(window->show());
}

}  // namespace orlim

namespace orlim::cmd {

using fw::take_or_answer;

void orlim_window_ctl(Invocation&& inv) {
  auto window = fw::read_calling_window(inv);
  if (!take_or_answer(window, inv)) return;
  auto op = fw::read_text_arg(inv, "op");
  if (!take_or_answer(op, inv)) return;
  auto width = fw::read_optional_f64_arg(inv, "width");
  if (!take_or_answer(width, inv)) return;
  auto height = fw::read_optional_f64_arg(inv, "height");
  if (!take_or_answer(height, inv)) return;
  fw::reply_unit_result(inv.responder, window_ctl(**window, *op, *width, *height));
}

void orlim_open_window(Invocation&& inv) {
  fw::AppHandle app = inv.app;
  auto url = fw::read_text_arg(inv, "url");
  if (!take_or_answer(url, inv)) return;
  auto width = fw::read_optional_f64_arg(inv, "width");
  if (!take_or_answer(width, inv)) return;
  auto height = fw::read_optional_f64_arg(inv, "height");
  if (!take_or_answer(height, inv)) return;
  auto label = fw::read_optional_text_arg(inv, "label");
  if (!take_or_answer(label, inv)) return;
  auto title = fw::read_optional_text_arg(inv, "title");
  if (!take_or_answer(title, inv)) return;
  fw::reply_unit_result(inv.responder, open_window(*app, panel_url(), *url, *width, *height, *label, *title));
}

void orlim_open_app_window(Invocation&& inv) {
  auto url = fw::read_text_arg(inv, "url");
  if (!take_or_answer(url, inv)) return;
  fw::reply_unit_result(inv.responder, open_app_window(panel_url(), *url, current_executable));
}

void orlim_gate_open(Invocation&& inv) {
  auto window = fw::read_calling_window(inv);
  if (!take_or_answer(window, inv)) return;
  fw::reply_unit_result(inv.responder, gate_open(*window));
}

}  // namespace orlim::cmd

#include "window/window_commands.hpp"

#include <unistd.h>

#include <algorithm>

#include "base/js_quote.hpp"
#include "base/os_error.hpp"
#include "base/process.hpp"
#include "framework/args.hpp"
#include "commands/frame.hpp"
#include "commands/gates.hpp"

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

Result<void> open_window(fw::App& app, std::string_view panel, std::string_view bridge, const std::string& url,
                         std::optional<double> width, std::optional<double> height,
                         const std::optional<std::string>& label, const std::optional<std::string>& title) {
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
  settings.init_scripts = {open_window_init_script(panel_href.href, bridge)};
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

Result<void> gate_open(std::string_view panel, const fw::Window& window) {
  if (!is_own_page(panel, window)) return Error{"gate: not the application's own page"};
  return handed(window->show());
}

Result<void> app_ready(std::string_view panel, const fw::Window& window, std::atomic<bool>& page_ready) {
  if (!is_own_page(panel, window)) return Error{"ready: not the application's own page"};
  page_ready.exchange(true);
  return {};
}

using namespace commands;

constexpr FamilyFacts kFacts{.name = "window"};

Family window_family(ShellContext& shell, std::string_view bridge) {
  auto gate_command = [&](const char* name) {
    return command(shell, name, Runs::Now, args(calling_window()), no_gate,
                   [](const Call& call, fw::Window window) { return as_reply(gate_open(call.shell.panel, window)); });
  };
  return Family{
      kFacts,
      {
          command(shell, "orlim_window_ctl", Runs::Task,
                  args(calling_window(), text("op"), optional_f64("width"), optional_f64("height")), no_gate,
                  [](const Call&, fw::Window window, std::string op, std::optional<double> width,
                     std::optional<double> height) { return as_reply(window_ctl(*window, op, width, height)); }),
          command(shell, "orlim_open_window", Runs::Task,
                  args(text("url"), optional_f64("width"), optional_f64("height"), optional_text("label"),
                       optional_text("title")),
                  no_gate,
                  [bridge = std::string(bridge)](const Call& call, std::string url, std::optional<double> width,
                                                 std::optional<double> height, std::optional<std::string> label,
                                                 std::optional<std::string> title) {
                    return as_reply(open_window(*call.app, call.shell.panel, bridge, url, width, height, label, title));
                  }),
          command(shell, "orlim_open_app_window", Runs::Now, args(text("url")), no_gate,
                  [](const Call& call, std::string url) {
                    return as_reply(open_app_window(call.shell.panel, url, current_executable));
                  }),
          gate_command("orlim_gate_open"),
          gate_command("orlim_gate_show"),
          command(shell, "orlim_app_ready", Runs::Now, args(calling_window()), no_gate,
                  [](const Call& call, fw::Window window) {
                    return as_reply(app_ready(call.shell.panel, window, call.shell.page_ready));
                  }),
      },
      nullptr,
  };
}

}  // namespace orlim

#include "commands/gates.hpp"

#include "base/url.hpp"

namespace orlim {

bool panel_has_app_path(std::string_view panel, std::string_view app_path) {
  return panel.find(app_path) != std::string_view::npos;
}

namespace {

Result<void> gate(std::string_view panel, std::string_view path, const char* refusal) {
  if (panel_has_app_path(panel, path)) return {};
  return Error{refusal};
}

}  // namespace

Result<void> require_file_manager_app(std::string_view panel) {
  return gate(panel, "/app/file-manager", "file commands are only available in the File Manager app");
}
Result<void> require_pc_optimizer_app(std::string_view panel) {
  return gate(panel, "/app/pc-optimizer", "pc optimizer commands are only available in the PC Optimizer app");
}
Result<void> require_security_suite_app(std::string_view panel) {
  return gate(panel, "/app/security-suite",
              "security suite commands are only available in the Security Suite app");
}
Result<void> require_system_monitor_app(std::string_view panel) {
  return gate(panel, "/app/system-monitor",
              "system monitor commands are only available in the System Monitor app");
}
Result<void> require_terminal_app(std::string_view panel) {
  return gate(panel, "/app/terminal", "terminal commands are only available in the Terminal app");
}
bool require_remote_desktop_app(std::string_view panel) { return panel_has_app_path(panel, "/app/remote-desktop"); }

PanelCheck check_panel_address(std::string_view panel, std::string_view candidate) {
  auto base = parse_url(panel);
  if (!base) return {PanelAddress::NoPanel, {}};
  auto url = parse_url(candidate);
  if (!url) return {PanelAddress::BadAddress, {}};
  if (url->scheme() != "https" || !url->has_host() || url->hostname() != base->hostname())
    return {PanelAddress::ForeignHost, {}};
  return {PanelAddress::Accepted, url->href()};
}

bool is_own_page(std::string_view panel, const std::optional<std::string>& committed_url, std::string_view label) {
  if (!committed_url) return false;
  if (check_panel_address(panel, *committed_url).verdict != PanelAddress::Accepted) return false;
  return label == "main";
}

bool is_own_page(std::string_view panel, const fw::Window& window) {
  if (!window) return false;
  return is_own_page(panel, window->current_url(), window->label());
}

}  // namespace orlim

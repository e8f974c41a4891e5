/*
 * Answers two questions from the panel address: whether a family belongs to this build, by a text
 * search, and whether a window shows the panel's own main page, by comparing parsed addresses.
 * Nothing is cached, so an answer holds for the moment of the call.
 */
#include "commands/gates.hpp"

#include "base/url.hpp"

namespace orlim {

bool panel_has_app_path(std::string_view panel, std::string_view app_path) {
  // An empty `app_path` is found at position 0, which is how a family without one passes
  // everywhere.
  return panel.find(app_path) != std::string_view::npos;
}

bool is_own_panel(std::string_view panel, const commands::FamilyFacts& family) {
  return panel_has_app_path(panel, family.app_path);
}

Result<void> require_own_panel(std::string_view panel, const commands::FamilyFacts& family) {
  if (is_own_panel(panel, family)) return {};
  return Error{std::string(family.refusal)};
}

// The panel is parsed first, so a bad one gives NoPanel whatever the candidate is.
PanelCheck check_panel_address(std::string_view panel, std::string_view candidate) {
  auto base = parse_url(panel);
  if (!base) return {PanelAddress::NoPanel, {}};
  auto url = parse_url(candidate);
  if (!url) return {PanelAddress::BadAddress, {}};
  // `hostname` leaves out the port, so :8443 on the panel's host is accepted.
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

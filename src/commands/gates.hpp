// The per-app gates and the own-page check, all derived from the panel address.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "commands/family.hpp"
#include "framework/window.hpp"

namespace orlim {

// Plain case-sensitive byte search of `app_path` anywhere in `panel`.
bool panel_has_app_path(std::string_view panel, std::string_view app_path);

// Whether the executable's panel address (commands::ShellContext::panel) is the family's
// own: its app path anywhere in the text. True for a family without one.
bool is_own_panel(std::string_view panel, const commands::FamilyFacts& family);
// The family's gate: its refusal text in the build of another panel.
Result<void> require_own_panel(std::string_view panel, const commands::FamilyFacts& family);

// True only for label "main" showing an https page on the panel's host.
bool is_own_page(std::string_view panel, const std::optional<std::string>& committed_url,
                 std::string_view label);
// Asks the window for its committed address; a null or gone window is not the own page.
bool is_own_page(std::string_view panel, const fw::Window& window);

// Whether `candidate` is an https address on the host of `panel`, compared in parsed form
// (port, user, path, query and fragment are free). `href` is the parsed serialisation.
enum class PanelAddress { Accepted, NoPanel, BadAddress, ForeignHost };
struct PanelCheck {
  PanelAddress verdict;
  std::string href;
};
PanelCheck check_panel_address(std::string_view panel, std::string_view candidate);

}  // namespace orlim

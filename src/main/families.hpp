// Every command family this shell serves, in one list.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "commands/family.hpp"
#include "commands/shell_context.hpp"
#include "manifest/access_rules.hpp"

namespace orlim {

std::vector<commands::Family> shell_families(commands::ShellContext& shell);

// In the build of its own panel, and only there, a family that the capability does not
// grant is opened to the main window on the platform host.
Result<void> grant_own_panel_families(manifest::AccessRules& rules, const std::vector<commands::Family>& families,
                                      std::string_view panel);

}  // namespace orlim

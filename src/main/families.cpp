#include "main/families.hpp"

#include "bridge_script.hpp"
#include "commands/gates.hpp"
#include "file_manager/file_manager_commands.hpp"
#include "pc_optimizer/pc_optimizer_commands.hpp"
#include "plenor/plenor_commands.hpp"
#include "remote_desktop/remote_desktop_commands.hpp"
#include "security_suite/security_suite_commands.hpp"
#include "signin/signin_commands.hpp"
#include "speech/speech_commands.hpp"
#include "system_monitor/system_monitor_commands.hpp"
#include "terminal/terminal_commands.hpp"
#include "update/update_commands.hpp"
#include "window/window_commands.hpp"

namespace orlim {

std::vector<commands::Family> shell_families(commands::ShellContext& shell) {
  std::vector<commands::Family> families;
  families.push_back(window_family(shell, kBridgeScript));
  families.push_back(speech_family(shell));
  families.push_back(update_family(shell));
  families.push_back(signin::signin_family(shell));
  families.push_back(file_manager_family(shell));
  families.push_back(terminal_family(shell));
  families.push_back(system_monitor_family(shell));
  families.push_back(pc_optimizer_family(shell));
  families.push_back(security_suite_family(shell));
  families.push_back(remote_desktop_family(shell));
  families.push_back(plenor_family(shell));
  return families;
}

Result<void> grant_own_panel_families(manifest::AccessRules& rules, const std::vector<commands::Family>& families,
                                      std::string_view panel) {
  for (const auto& family : families) {
    if (family.facts.granted || !is_own_panel(panel, family.facts)) continue;
    if (auto opened = manifest::grant_panel_family(rules, family.facts.name); !opened) return opened;
  }
  return {};
}

}  // namespace orlim

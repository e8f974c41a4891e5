#include "pc_optimizer/pc_optimizer_commands.hpp"

#include "commands/frame.hpp"
#include "commands/gates.hpp"
#include "pc_optimizer/pc_optimizer_state.hpp"

namespace orlim {

using namespace commands;

Family pc_optimizer_family(ShellContext& shell) {
  const Gate gate = panel_gate(require_pc_optimizer_app);
  auto add = [&](const char* name) {
    return command(shell, name, Runs::Now, args(state<OptimizerState>("state")), gate, not_in_this_build);
  };
  return Family{
      "pc_optimizer",
      {add("opt_disk_usage"), add("opt_services"), add("opt_startup"), add("opt_scan_junk"), add("opt_clean")},
      nullptr,
  };
}

}  // namespace orlim

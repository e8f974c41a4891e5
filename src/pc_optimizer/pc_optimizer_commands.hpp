// The pc optimizer family's command table.
#pragma once

#include <optional>
#include <string>

#include "base/env.hpp"
#include "commands/family.hpp"
#include "commands/shell_context.hpp"
#include "system_monitor/startup_entries.hpp"

namespace orlim {

// What the optimizer's bodies read of the machine; tests point it at a fixture tree.
struct OptimizerSystem {
  std::string root = "/";                 // the disk usage's top folder
  EnvLookup env = process_env();          // TMPDIR, HOME, the junk folders, RECYCLE_BIN
  std::optional<std::string> path_env;    // systemctl's search path; none: the process's
  std::string system_autostart = sysmon::kSystemAutostart;
};

commands::Family pc_optimizer_family(commands::ShellContext& shell, OptimizerSystem system = {});

}  // namespace orlim

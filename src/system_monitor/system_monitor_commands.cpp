#include "system_monitor/system_monitor_commands.hpp"

#include <memory>

#include "commands/frame.hpp"
#include "commands/gates.hpp"
#include "system_monitor/system_monitor_state.hpp"

namespace orlim {

using namespace commands;

Family system_monitor_family(ShellContext& shell) {
  const Gate gate = panel_gate(require_system_monitor_app);
  auto add = [&](const char* name, auto steps) {
    return command(shell, name, Runs::Now, steps, gate, not_in_this_build);
  };
  auto view = state<SysmonState>("state");
  return Family{
      "system_monitor",
      {
          add("sysmon_snapshot", args(view)),
          add("sysmon_processes", args(view)),
          add("sysmon_kill", args(view, u32("pid"), optional_bool("tree"))),
          add("sysmon_priority", args(u32("pid"), text("level"))),
          add("sysmon_services", args()),
          add("sysmon_startup", args()),
          add("sysmon_app_windows", args()),
          add("sysmon_run", args(text("cmd"))),
          add("sysmon_gpus", args(view)),
      },
      [&shell](fw::StateRegistry& states) {
        if (panel_has_app_path(shell.panel, "/app/system-monitor")) states.manage(std::make_shared<SysmonState>());
      },
  };
}

}  // namespace orlim

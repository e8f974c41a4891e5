#include "system_monitor/system_monitor_commands.hpp"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "commands/frame.hpp"
#include "commands/gates.hpp"
#include "commands/serial_queue.hpp"
#include "system_monitor/gpu_cache.hpp"
#include "system_monitor/process_control.hpp"
#include "system_monitor/process_list.hpp"
#include "system_monitor/program_run.hpp"
#include "system_monitor/services.hpp"
#include "system_monitor/snapshot.hpp"
#include "system_monitor/startup_entries.hpp"
#include "system_monitor/system_monitor_state.hpp"

namespace orlim {

using namespace commands;
using json = nlohmann::json;

constexpr FamilyFacts kFacts{
    .name = "system_monitor",
    .app_path = "/app/system-monitor",
    .refusal = "system monitor commands are only available in the System Monitor app",
};

Family system_monitor_family(ShellContext& shell) {
  const Gate gate = app_gate(kFacts);
  // Bodies that walk /proc or run an outside program leave the GTK thread, one at a time
  // and in call order.
  auto queue = SerialQueue::create();
  auto queued = [&shell, queue, gate](const char* name, auto steps, auto body) {
    return queued_command(shell, queue, name, steps, gate, body);
  };
  auto view = state<SysmonState>("state");
  return Family{
      kFacts,
      {
          queued("sysmon_snapshot", args(view),
                 [](const Call&, std::shared_ptr<SysmonState> s) { return sysmon::take_snapshot(*s); }),
          queued("sysmon_processes", args(view),
                 [](const Call&, std::shared_ptr<SysmonState> s) { return sysmon::list_processes(*s, ::getpid()); }),
          queued("sysmon_kill", args(view, u32("pid"), optional_bool("tree")),
                 [](const Call&, std::shared_ptr<SysmonState> s, uint32_t pid, std::optional<bool> tree) {
                   return sysmon::kill_process(*s, pid, tree.value_or(false), ::getpid());
                 }),
          queued("sysmon_priority", args(u32("pid"), text("level")),
                 [](const Call&, uint32_t pid, std::string level) {
                   return sysmon::set_priority(pid, level, ::getpid());
                 }),
          queued("sysmon_services", args(), [](const Call&) { return sysmon::list_services(); }),
          queued("sysmon_startup", args(),
                 [](const Call&) -> Result<json> { return sysmon::list_startup(std::getenv("HOME")); }),
          queued("sysmon_app_windows", args(),
                 [](const Call&) -> Result<json> { return sysmon::list_app_windows(); }),
          queued("sysmon_run", args(text("cmd")),
                 [](const Call&, std::string cmd) { return sysmon::run_command_line(cmd); }),
          // The cached sample, shared as the text it was written to: it answers on the
          // calling thread and copies nothing there.
          command(shell, "sysmon_gpus", Runs::Now, args(view), gate,
                  [](const Call&, std::shared_ptr<SysmonState>) { return sysmon::gpu_cache().read(); }),
      },
      [&shell](fw::StateRegistry& states) {
        if (is_own_panel(shell.panel, kFacts)) states.manage(std::make_shared<SysmonState>());
      },
  };
}

}  // namespace orlim

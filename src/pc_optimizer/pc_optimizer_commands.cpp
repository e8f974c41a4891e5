/*
 * Builds the optimizer's command table and wraps its five bodies alike: one shared queue, the
 * managed state as an argument, the gate, then the state's lock around the body. The queue orders
 * the calls of one family, while the lock belongs to the state object and so also holds between
 * families handed the same one.
 */
#include "pc_optimizer/pc_optimizer_commands.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "commands/frame.hpp"
#include "commands/gates.hpp"
#include "commands/serial_queue.hpp"
#include "pc_optimizer/disk_usage.hpp"
#include "pc_optimizer/junk.hpp"
#include "pc_optimizer/pc_optimizer_state.hpp"
#include "system_monitor/services.hpp"
#include "system_monitor/startup_entries.hpp"

namespace orlim {

using namespace commands;

constexpr FamilyFacts kFacts{
    .name = "pc_optimizer",
    .app_path = "/app/pc-optimizer",
    .refusal = "pc optimizer commands are only available in the PC Optimizer app",
    .granted = false,
    .bodies = Bodies::OffGtkThread,
};

Family pc_optimizer_family(ShellContext& shell, OptimizerSystem system) {
  const Gate gate = app_gate(kFacts);
  // The bodies walk folders and run systemctl: off the GTK thread, one at a time, in the
  // order the calls came.
  auto queue = SerialQueue::create();
  // A body answers a JSON value, or the reply text it wrote (the service list).
  auto add = [&](const char* name, auto body) {
    // The system is captured by copy, since a queued body can run after this function has
    // returned. A call without the managed state is answered with an error before the gate is
    // asked.
    return queued_command(shell, queue, name, args(state<OptimizerState>("state")), gate,
                          [system, body](const Call&, std::shared_ptr<OptimizerState> state) {
                            std::lock_guard held(state->lock);
                            return body(system);
                          });
  };
  return Family{
      kFacts,
      {
          add("opt_disk_usage", [](const OptimizerSystem& s) { return opt::disk_usage(s.root); }),
          add("opt_services", [](const OptimizerSystem& s) { return sysmon::list_services(s.path_env); }),
          add("opt_startup",
              [](const OptimizerSystem& s) {
                // Keeps the text alive while list_startup reads the pointer; an unset HOME is
                // passed as null.
                const auto home = s.env("HOME");
                return sysmon::list_startup(home ? home->c_str() : nullptr, s.system_autostart);
              }),
          add("opt_scan_junk", [](const OptimizerSystem& s) { return opt::scan_junk(s.env); }),
          add("opt_clean", [](const OptimizerSystem& s) { return opt::clean_junk(s.env); }),
      },
      [&shell](fw::StateRegistry& states) {
        // The shell is held by reference, so it must outlive this callback.
        if (is_own_panel(shell.panel, kFacts)) states.manage(std::make_shared<OptimizerState>());
      },
  };
}

}  // namespace orlim

#include "security_suite/security_suite_commands.hpp"

#include "commands/frame.hpp"
#include "commands/gates.hpp"
#include "security_suite/security_suite_state.hpp"

namespace orlim {

using namespace commands;

Family security_suite_family(ShellContext& shell) {
  const Gate gate = panel_gate(require_security_suite_app);
  auto suite = state<SecurityState>("state");
  auto add = [&](const char* name, auto steps) {
    return command(shell, name, Runs::Now, steps, gate, not_in_this_build);
  };
  return Family{
      "security_suite",
      {
          add("status", args(suite)),
          add("av_scan", args(suite, text("mode"), optional_text("path"))),
          add("av_update", args(suite)),
          add("av_quarantine", args(suite, text("path"))),
          add("av_quarantine_list", args(suite)),
          add("av_quarantine_restore", args(suite, text("name"))),
          add("av_quarantine_delete", args(suite, text("name"))),
          add("rt_protect", args(suite, boolean("on"))),
          add("usb_scan", args(suite, text("path"))),
          add("download_check", args(suite, text("path"))),
          add("net_inspect", args(suite)),
          add("fw_rules", args(suite)),
          add("fw_set_rule", args(suite, text("name"), text("action"), optional_u16("port"))),
          add("shield_folders", args(suite)),
          add("shield_add", args(suite, text("folder"))),
          add("shield_remove", args(suite, text("folder"))),
          add("exclusions", args(suite)),
          add("exclusion_add", args(suite, text("path"))),
          add("exclusion_remove", args(suite, text("path"))),
          add("schedule", args(suite)),
          add("schedule_add", args(suite, text("mode"), text("time"))),
          add("schedule_remove", args(suite, text("id"))),
          add("history", args(suite)),
      },
      nullptr,
  };
}

}  // namespace orlim

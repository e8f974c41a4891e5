#include "terminal/terminal_commands.hpp"

#include <memory>

#include "commands/frame.hpp"
#include "commands/gates.hpp"
#include "terminal/terminal_state.hpp"

namespace orlim {

using namespace commands;

Family terminal_family(ShellContext& shell) {
  const Gate gate = panel_gate(require_terminal_app);
  auto add = [&](const char* name, auto steps) {
    return command(shell, name, Runs::Now, steps, gate, not_in_this_build);
  };
  auto session = state<TerminalState>("state");
  return Family{
      "terminal",
      {
          add("pty_shells", args()),
          add("pty_spawn", args(session, optional_text("shell"), optional_text("cwd"), optional_u16("cols"),
                                optional_u16("rows"))),
          add("pty_write", args(session, u32("id"), text("data"))),
          add("pty_resize", args(session, u32("id"), u16("cols"), u16("rows"))),
          add("pty_kill", args(session, u32("id"))),
      },
      [&shell](fw::StateRegistry& states) {
        if (panel_has_app_path(shell.panel, "/app/terminal")) states.manage(std::make_shared<TerminalState>());
      },
  };
}

}  // namespace orlim

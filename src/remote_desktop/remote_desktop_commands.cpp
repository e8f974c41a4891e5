#include "remote_desktop/remote_desktop_commands.hpp"

#include "commands/frame.hpp"
#include "commands/gates.hpp"

namespace orlim {

using namespace commands;

Family remote_desktop_family(ShellContext& shell) {
  const Gate gate = [](const Call& call) -> Result<void> {
    if (!require_remote_desktop_app(call.shell.panel)) return Error{"not the remote-desktop app"};
    return {};
  };
  auto add = [&](const char* name, auto steps) {
    return command(shell, name, Runs::Task, steps, gate, not_in_this_build);
  };
  return Family{
      "remote_desktop",
      {
          add("orlim_rd_info", args()),
          add("orlim_rd_start", args()),
          add("orlim_rd_set_password", args(text("password"))),
          add("orlim_rd_new_password", args()),
      },
      nullptr,
  };
}

}  // namespace orlim

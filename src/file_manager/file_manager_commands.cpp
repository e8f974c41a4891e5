#include "file_manager/file_manager_commands.hpp"

#include "commands/frame.hpp"
#include "commands/gates.hpp"

namespace orlim {

using namespace commands;

Family file_manager_family(ShellContext& shell) {
  const Gate gate = panel_gate(require_file_manager_app);
  auto add = [&](const char* name, auto steps) {
    return command(shell, name, Runs::Now, steps, gate, not_in_this_build);
  };
  return Family{
      "file_manager",
      {
          add("fm_roots", args()),
          add("fm_list", args(text("path"))),
          add("fm_search", args(text("root"), text("query"), optional_size("limit"))),
          add("fm_preview", args(text("path"))),
          add("fm_open", args(text("path"))),
          add("fm_new_file", args(text("path"))),
          add("fm_mkdir", args(text("path"))),
          add("fm_rename", args(text("path"), text("name"))),
          add("fm_move", args(text_list("sources"), text("dest"))),
          add("fm_copy", args(text_list("sources"), text("dest"))),
          add("fm_trash", args(text_list("paths"))),
          add("fm_props", args(text("path"))),
      },
      nullptr,
  };
}

}  // namespace orlim

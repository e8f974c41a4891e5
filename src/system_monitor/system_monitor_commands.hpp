// The system monitor family's command table.
#pragma once

#include "commands/family.hpp"
#include "commands/shell_context.hpp"

namespace orlim {

commands::Family system_monitor_family(commands::ShellContext& shell);

}  // namespace orlim

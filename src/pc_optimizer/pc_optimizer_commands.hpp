// The pc optimizer family's command table.
#pragma once

#include "commands/family.hpp"
#include "commands/shell_context.hpp"

namespace orlim {

commands::Family pc_optimizer_family(commands::ShellContext& shell);

}  // namespace orlim

// The file manager family's command table.
#pragma once

#include "commands/family.hpp"
#include "commands/shell_context.hpp"

namespace orlim {

commands::Family file_manager_family(commands::ShellContext& shell);

}  // namespace orlim

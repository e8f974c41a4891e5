// The remote desktop family's command table.
#pragma once

#include "commands/family.hpp"
#include "commands/shell_context.hpp"

namespace orlim {

commands::Family remote_desktop_family(commands::ShellContext& shell);

}  // namespace orlim

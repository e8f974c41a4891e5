// The security suite family's command table.
#pragma once

#include "commands/family.hpp"
#include "commands/shell_context.hpp"

namespace orlim {

commands::Family security_suite_family(commands::ShellContext& shell);

}  // namespace orlim

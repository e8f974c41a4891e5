// Every command family this shell serves, in one list.
#pragma once

#include <vector>

#include "commands/family.hpp"
#include "commands/shell_context.hpp"

namespace orlim {

std::vector<commands::Family> shell_families(commands::ShellContext& shell);

}  // namespace orlim

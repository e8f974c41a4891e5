// Managed-state types of the panel apps. The commands look them up before reading their
// arguments. The setup hook registers the first two only in their own panels' builds and
// the other two never; without its state a command answers the state error.
#pragma once

#include "terminal/terminal_state.hpp"

namespace orlim {

struct SysmonState {};
struct OptimizerState {};
struct SecuritySuiteState {};

}  // namespace orlim

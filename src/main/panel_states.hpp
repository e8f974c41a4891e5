// Managed-state types of the panel apps. The commands look them up before reading their
// arguments; this build registers none of them, so the lookup answers the state error.
#pragma once

namespace orlim {

struct SysmonState {};
struct TerminalState {};
struct OptimizerState {};
struct SecuritySuiteState {};

}  // namespace orlim

// The remote desktop family's command table.
#pragma once

#include <functional>

#include "commands/family.hpp"
#include "commands/shell_context.hpp"
#include "remote_desktop/remote_desktop.hpp"

namespace orlim {

// `environment` is asked afresh at every call: the engine is looked up anew each time.
commands::Family remote_desktop_family(commands::ShellContext& shell,
                                       std::function<rd::RdEnv()> environment = rd::rd_env_from_process);

}  // namespace orlim

// The security suite family's command table.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "commands/family.hpp"
#include "commands/shell_context.hpp"

namespace orlim {

// What the suite's commands read of the world, so tests can give fixtures instead.
struct SecuritySuiteEnv {
  std::string quarantine_dir;
  std::string mirror_url;
  std::optional<std::string> path_env;  // the search path for ss, ufw and curl; none: PATH
  std::function<std::optional<std::string>()> home;  // HOME, read when a scan starts
};

// The build's quarantine folder and mirror, the process's PATH and HOME.
SecuritySuiteEnv security_suite_env();

commands::Family security_suite_family(commands::ShellContext& shell, SecuritySuiteEnv env = security_suite_env());

}  // namespace orlim

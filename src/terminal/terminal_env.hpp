// What the terminal takes from the process environment, passed in so tests use fixtures.
#pragma once

#include <optional>
#include <string>

namespace orlim {

struct TerminalEnv {
  std::optional<std::string> shell{};        // SHELL
  std::optional<std::string> home{};         // HOME
  std::optional<std::string> login_shell{};  // the user's shell in the password database
};

TerminalEnv terminal_env_from_process();

}  // namespace orlim

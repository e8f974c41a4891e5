/*
 * Collects the shell and home variables and the password database's shell as optional values,
 * leaving the choice between them to the caller.
 */
#include "terminal/terminal_env.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace orlim {
namespace {

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  // Unset gives nothing, but a variable set to empty text stays an empty string.
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> login_shell() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no limit to suggest; 16384 bytes are used then.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  // A user without an entry is no error: the call returns 0 and leaves found null.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) return std::nullopt;
  if (found->pw_shell == nullptr || found->pw_shell[0] == '\0') return std::nullopt;
  // Copied because pw_shell points into buf, which ends with this function.
  return std::string(found->pw_shell);
}

}  // namespace

TerminalEnv terminal_env_from_process() { return {env_value("SHELL"), env_value("HOME"), login_shell()}; }

}  // namespace orlim

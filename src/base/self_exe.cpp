/*
 * Reads the kernel's link to the running program.
 */
#include "base/self_exe.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "base/os_error.hpp"

namespace orlim {

Result<std::string> current_executable() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  if (n < 0) return Error{os_error_text(errno)};
  // readlink cuts a long target silently, so a full buffer may hold only part of the path.
  if (static_cast<size_t>(n) == sizeof buf) return Error{os_error_text(ENAMETOOLONG)};
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace orlim

#include "base/small_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/path_text.hpp"
#include "base/unique_fd.hpp"

namespace orlim {

std::string read_small_file(const std::string& path, size_t max_bytes) {
  if (holds_nul(path)) return {};
  // O_NONBLOCK: opening a FIFO with no writer would otherwise wait for one.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return {};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > max_bytes) return {};
  std::string out;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    // The file may grow after fstat: a text larger than the cap is not this file's text.
    if (out.size() + static_cast<size_t>(n) > max_bytes) return {};
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace orlim

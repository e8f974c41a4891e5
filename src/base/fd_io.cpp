/*
 * Repeats write or pwrite until the whole input is taken, dropping the accepted bytes from the
 * front of the view each time. After a failure, bytes taken earlier stay written.
 */
#include "base/fd_io.hpp"

#include <unistd.h>

#include <cerrno>

#include "base/os_error.hpp"

namespace orlim {

// Empty input succeeds without touching the descriptor.
Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(os_error_text(errno));
    // A write that takes nothing would be asked again for ever.
    if (n == 0) return err(os_error_text(EIO));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<void> write_all(int fd, std::span<const uint8_t> bytes) {
  return write_all(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Result<void> pwrite_all(int fd, std::string_view bytes, off_t at) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(os_error_text(errno));
    if (n == 0) return err(os_error_text(EIO));
    bytes.remove_prefix(static_cast<size_t>(n));
    // pwrite does not move the file position, so the offset must follow: if 4 of 10 bytes at 100
    // are taken, the next call writes 6 at 104.
    at += n;
  }
  return {};
}

}  // namespace orlim

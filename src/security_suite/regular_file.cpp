#include "security_suite/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/os_error.hpp"
#include "base/path_text.hpp"

namespace orlim::security {

Result<UniqueFd> open_regular_file(const std::string& path) { return open_regular_file_at(AT_FDCWD, path); }

Result<UniqueFd> open_regular_file_at(int dir_fd, const std::string& path) {
  if (holds_nul(path)) return err(os_error_text(EINVAL));
  struct stat st {};
  if (::fstatat(dir_fd, path.c_str(), &st, 0) != 0) return err(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return err("not a regular file");
  int raw;
  do {
    // The name may be swapped for a FIFO after stat; O_NONBLOCK keeps that open from waiting.
    raw = ::openat(dir_fd, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return err(os_error_text(errno));
  UniqueFd fd(raw);
  if (::fstat(fd.get(), &st) != 0) return err(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return err("not a regular file");
  return fd;
}

Result<void> read_chunks(int fd, const std::function<bool(std::string_view)>& sink) {
  std::vector<char> buf(kReadChunk);
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(os_error_text(errno));
    if (n == 0) return {};
    if (!sink(std::string_view(buf.data(), static_cast<size_t>(n)))) return {};
  }
}

Result<FileBytes> read_regular_file(const std::string& path, size_t max_bytes) {
  auto fd = open_regular_file(path);
  if (!fd) return std::move(fd).take_error();
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return err(os_error_text(errno));
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) return err("file too large");
  std::string out;
  bool too_large = false;
  auto read = read_chunks(fd->get(), [&](std::string_view chunk) {
    // The file may grow after fstat; the bound holds for what is really read.
    if (chunk.size() > max_bytes - out.size()) {
      too_large = true;
      return false;
    }
    out.append(chunk);
    return true;
  });
  if (!read) return std::move(read).take_error();
  if (too_large) return err("file too large");
  return FileBytes{std::move(out), st.st_mode & 07777};
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(os_error_text(errno));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace orlim::security

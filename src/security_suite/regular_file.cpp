#include "security_suite/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/fd_io.hpp"
#include "base/os_error.hpp"
#include "base/path_text.hpp"

namespace orlim::security {

Result<UniqueFd> open_regular_file(const std::string& path) { return open_regular_file_at(AT_FDCWD, path); }

Result<UniqueFd> open_regular_file_at(int dir_fd, const std::string& name) {
  if (holds_nul(name)) return err(os_error_text(EINVAL));
  struct stat st {};
  if (::fstatat(dir_fd, name.c_str(), &st, 0) != 0) return err(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return err("not a regular file");
  int raw;
  do {
    // The name may be swapped for a FIFO after stat; O_NONBLOCK keeps that open from waiting.
    raw = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
  return read_whole_file(fd->get(), max_bytes);
}

Result<FileBytes> read_whole_file(int fd, size_t max_bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return err(os_error_text(errno));
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) return err("file too large");
  std::string out;
  // Room for what fstat saw, so a large file is not copied over while the buffer grows.
  out.reserve(static_cast<size_t>(st.st_size));
  bool too_large = false;
  auto read = read_chunks(fd, [&](std::string_view chunk) {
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

namespace {

constexpr size_t kHoleBlock = 4096;

bool all_zero(std::string_view block) {
  static const char zeros[kHoleBlock] = {};
  return std::memcmp(block.data(), zeros, block.size()) == 0;
}

}  // namespace

Result<void> write_keeping_holes(int fd, std::string_view bytes) {
  // Runs of blocks with data go out in one write each; the blocks of zeros between them
  // are left unwritten, and the length is set at the end for a file ending in zeros.
  size_t at = 0;
  while (at < bytes.size()) {
    const auto block = [&](size_t from) { return bytes.substr(from, kHoleBlock); };
    if (all_zero(block(at))) {
      at += block(at).size();
      continue;
    }
    size_t end = at + block(at).size();
    while (end < bytes.size() && !all_zero(block(end))) end += block(end).size();
    if (auto w = pwrite_all(fd, bytes.substr(at, end - at), static_cast<off_t>(at)); !w) return w;
    at = end;
  }
  if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return err(os_error_text(errno));
  return {};
}

}  // namespace orlim::security

// Owns a file descriptor and closes it when it goes. Closing keeps errno, so an owner
// can go out of scope between a failing call and the caller that reads its errno.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <string>
#include <utility>

namespace orlim {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership, for a caller that must see close's own error.
  int release() { return std::exchange(fd_, -1); }
  void reset() noexcept {
    if (fd_ >= 0) {
      const int saved = errno;
      ::close(fd_);
      errno = saved;
    }
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// openat, tried again when a signal interrupts it (an open can wait, on a FIFO or a slow
// file system). -1 with errno set on failure.
inline int openat_retrying(int dir_fd, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::openat(dir_fd, name, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// openat_retrying for a path of any length: one longer than the kernel takes at once is
// walked in pieces cut at a "/", each piece resolved from the folder the one before it
// reached, so links and ".." resolve as in one call.
inline int openat_long(int dir_fd, const std::string& path, int flags, mode_t mode = 0) {
  if (path.size() < PATH_MAX) return openat_retrying(dir_fd, path.c_str(), flags, mode);
  UniqueFd at;
  size_t from = 0;
  while (path.size() - from >= PATH_MAX) {
    const size_t cut = path.rfind('/', from + PATH_MAX - 2);
    if (cut == std::string::npos || cut < from) break;  // one name too long: the kernel says so
    const std::string piece = path.substr(from, cut + 1 - from);
    const int next = openat_retrying(at.valid() ? at.get() : dir_fd, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) return -1;
    at = UniqueFd(next);
    from = cut + 1;
  }
  return openat_retrying(at.valid() ? at.get() : dir_fd, path.c_str() + from, flags, mode);
}

// fstatat from the working folder for a path of any length, resolved as openat_long
// resolves it; a link at the end followed only when `follow` says so. False with errno.
inline bool stat_long(const std::string& path, struct stat& st, bool follow) {
  if (path.size() < PATH_MAX) return ::fstatat(AT_FDCWD, path.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
  UniqueFd fd(openat_long(AT_FDCWD, path, O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
  return fd.valid() && ::fstat(fd.get(), &st) == 0;
}

}  // namespace orlim

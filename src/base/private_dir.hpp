// A private folder inside a shared one (the temporary folder): ours alone, 0700, no
// symlinks, and every file inside reached through the folder's descriptor.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/result.hpp"

namespace orlim {

class PrivateDir {
 public:
  PrivateDir(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  PrivateDir(PrivateDir&& other) noexcept;
  PrivateDir& operator=(PrivateDir&& other) noexcept;
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  ~PrivateDir();

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }

  // openat with O_NOFOLLOW|O_CLOEXEC added; name must be one path component.
  // The caller owns the answered descriptor.
  Result<int> open_file(const std::string& name, int flags, mode_t mode = 0600) const;
  Result<void> remove(const std::string& name) const;
  Result<void> rename(const std::string& from, const std::string& to) const;
  // Fails with "File exists (os error 17)" instead of replacing an existing `to`.
  Result<void> rename_noreplace(const std::string& from, const std::string& to) const;
  // Creates a fresh file (O_EXCL, 0600) named prefix + random letters and answers its
  // name; a trailing "XXXXXX" in prefix is replaced. The descriptor goes to *fd_out,
  // or is closed when fd_out is null.
  Result<std::string> create_unique(const std::string& prefix, int* fd_out) const;

 private:
  std::string path_;
  int fd_ = -1;
};

// Creates parent/name (0700) when missing; an existing one must be a real folder owned
// by the effective user with no group or other write.
Result<PrivateDir> open_private_dir(const std::string& parent, const std::string& name);

// Opens an absolute folder path, creating each missing folder on it 0700, one step at a
// time through the descriptor of the folder above (no link is ever followed). Every
// existing folder on the way must be owned by root or the effective user and not be
// writable by group or others, except a root-owned one with the sticky bit (as /tmp and
// /var/tmp are); the last one must be the effective user's own.
Result<PrivateDir> open_private_path(const std::string& absolute);

// True for one path component: not empty, no "/", not "." or "..", no NUL.
bool is_single_component(const std::string& name);

}  // namespace orlim

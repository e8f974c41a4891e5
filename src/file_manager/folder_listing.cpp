/*
 * Opens a folder relative to a descriptor and steps through its items; the stream made by open()
 * belongs to the returned object, and next() advances it.
 */
#include "file_manager/folder_listing.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.hpp"
#include "base/path_text.hpp"

namespace orlim::fm {

Result<FolderListing> FolderListing::open(int dir_fd, const std::string& name, bool follow_last) {
  if (holds_nul(name)) return Error{os_error_text(EINVAL)};
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_last ? 0 : O_NOFOLLOW);
  const int fd = ::openat(dir_fd, name.c_str(), flags);
  if (fd < 0) return Error{os_error_text(errno)};
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    // fdopendir takes over the descriptor only on success, so it is closed here, and errno is
    // saved first because close may change it.
    const int e = errno;
    ::close(fd);
    return Error{os_error_text(e)};
  }
  return FolderListing(dir);
}

std::optional<FolderItem> FolderListing::next() {
  for (;;) {
    const dirent* d = ::readdir(dir_.get());
    if (!d) return std::nullopt;
    const std::string_view name(d->d_name);
    if (name == "." || name == "..") continue;
    return FolderItem{name, d->d_type};
  }
}

}  // namespace orlim::fm

/*
 * Asks the kernel for a rename that refuses a taken name, and answers 0 or an errno value.
 */
#include "base/rename_noreplace.hpp"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>

#include <cerrno>

namespace orlim {

int rename_noreplace_at(int from_dir, const char* from, int to_dir, const char* to, RenameAt2 rename2) {
  if (!rename2) rename2 = ::renameat2;
  if (rename2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat st {};
  // A link at `to` counts as taken even when it dangles.
  if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::renameat(from_dir, from, to_dir, to) == 0 ? 0 : errno;
}

}  // namespace orlim

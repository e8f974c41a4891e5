// Reading files named by pages or found by a walk. Only a regular file (links followed)
// is ever opened: a FIFO would block, a device may have side effects on open and may
// never end, so they are refused by stat before any open and again by fstat after it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace orlim::security {

inline constexpr size_t kReadChunk = 64 * 1024;

// Fails for a path holding NUL, anything but a regular file, or a failing open.
Result<UniqueFd> open_regular_file(const std::string& path);
// The same for a name (or path) relative to the folder dir_fd, which may be AT_FDCWD.
Result<UniqueFd> open_regular_file_at(int dir_fd, const std::string& name);

// Reads fd to its end, kReadChunk bytes at most per call of sink; sink answers false to
// stop early.
Result<void> read_chunks(int fd, const std::function<bool(std::string_view)>& sink);

struct FileBytes {
  std::string content;
  mode_t mode = 0;  // permission bits of the file read
};

// The whole content when it is at most max_bytes long.
Result<FileBytes> read_regular_file(const std::string& path, size_t max_bytes);
// The same for a regular file already open.
Result<FileBytes> read_whole_file(int fd, size_t max_bytes);

// Writes bytes as the whole content of the empty file fd. Blocks of zeros are skipped,
// not written, so they stay holes and take no room on disk.
Result<void> write_keeping_holes(int fd, std::string_view bytes);

}  // namespace orlim::security

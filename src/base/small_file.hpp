// The one reader of small configuration and kernel text files (user-dirs.dirs, autostart
// entries, /etc/shells, /proc tables). A FIFO, a device or a link to /dev/zero standing
// in their place must neither hang the window nor fill memory, so only regular files are
// read, and only up to a cap.
#pragma once

#include <cstddef>
#include <string>

namespace orlim {

inline constexpr size_t kSmallFileMax = size_t{1} << 20;

// The whole content, or the empty text when the path holds NUL, cannot be opened, is
// not a regular file (after links) or holds more than max_bytes. Files of /proc report
// size 0 and are read to their end all the same.
std::string read_small_file(const std::string& path, size_t max_bytes = kSmallFileMax);

}  // namespace orlim

// One open folder and its items, for the folder listing (the tree walks list through
// their own descriptors).
#pragma once

#include <dirent.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace orlim::fm {

struct FolderItem {
  std::string_view name;  // valid until the next call of next()
  unsigned char type;     // DT_* as the listing reports it, DT_UNKNOWN when it does not
};

class FolderListing {
 public:
  // `name` inside `dir_fd` (AT_FDCWD for a path). A walk passes follow_last false, so a
  // folder swapped for a link after it was listed is not entered. Errors are the system
  // error text.
  static Result<FolderListing> open(int dir_fd, const std::string& name, bool follow_last);

  // The next item; never "." or "..". None at the end, and when reading fails.
  std::optional<FolderItem> next();
  int fd() const { return ::dirfd(dir_.get()); }

 private:
  struct Closer {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  explicit FolderListing(DIR* dir) : dir_(dir) {}
  std::unique_ptr<DIR, Closer> dir_;
};

}  // namespace orlim::fm

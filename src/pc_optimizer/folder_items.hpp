// The direct items of one folder, with their status taken through links.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.hpp"

namespace orlim::opt {

struct FolderItem {
  std::string name;  // raw bytes of the entry's name
  std::string path;  // folder joined with name
  struct stat st {};
};

// A folder opened once, with the items read through that descriptor. Whatever later
// takes the folder's name (a link to another folder, say) changes neither the items nor
// where moves through `fd` take them from.
struct OpenFolder {
  UniqueFd fd;
  std::vector<FolderItem> items;
};

// Items whose status (links followed) can be read, in listing order; none when the
// folder cannot be opened. The listing is read whole first, so moving items out while
// going through the answer cannot make the listing skip or repeat one.
std::optional<OpenFolder> open_folder(const std::string& folder);
std::vector<FolderItem> folder_items(const std::string& folder);

}  // namespace orlim::opt

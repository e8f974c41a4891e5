// The direct items of one folder, with their status taken through links.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace orlim::opt {

struct FolderItem {
  std::string name;  // raw bytes of the entry's name
  std::string path;  // folder joined with name
  struct stat st {};
};

// Items whose status (links followed) can be read, in listing order. A folder that cannot
// be opened has none. The listing is read whole first, so moving items out while going
// through the answer cannot make the listing skip or repeat one.
std::vector<FolderItem> folder_items(const std::string& folder);

std::string join_path(const std::string& folder, const std::string& name);

}  // namespace orlim::opt

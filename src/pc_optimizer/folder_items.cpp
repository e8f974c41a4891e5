#include "pc_optimizer/folder_items.hpp"

#include <dirent.h>

#include <memory>

namespace orlim::opt {

namespace {

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::vector<FolderItem> folder_items(const std::string& folder) {
  std::vector<std::string> names;
  {
    std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
    if (!dir) return {};
    while (const struct dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      names.push_back(name);
    }
  }
  std::vector<FolderItem> items;
  for (auto& name : names) {
    FolderItem item;
    item.path = join_path(folder, name);
    if (::stat(item.path.c_str(), &item.st) != 0) continue;
    item.name = std::move(name);
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace orlim::opt

/*
 * Reads a folder's entries and their status through one descriptor. open_folder hands that
 * descriptor on with the items, while folder_items keeps only the items and lets it close.
 */
#include "pc_optimizer/folder_items.hpp"

#include <fcntl.h>

#include <cerrno>

#include "base/path_text.hpp"
#include "base/tree_walk.hpp"

namespace orlim::opt {

std::optional<OpenFolder> open_folder(const std::string& folder) {
  OpenFolder out;
  out.fd = UniqueFd(openat_retrying(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!out.fd.valid()) return std::nullopt;
  // The listing is read whole before any item is looked at or moved.
  std::vector<std::string> names;
  (void)list_folder(out.fd.get(), [&](std::string_view name, unsigned char) {
    names.emplace_back(name);
    return true;
  });
  for (auto& name : names) {
    FolderItem item;
    // Flag 0 follows links, so a broken link fails here and is left out.
    if (::fstatat(out.fd.get(), name.c_str(), &item.st, 0) != 0) continue;
    // The path must be built before the next line moves `name` away.
    item.path = path_join(folder, name);
    item.name = std::move(name);
    out.items.push_back(std::move(item));
  }
  return out;
}

std::vector<FolderItem> folder_items(const std::string& folder) {
  auto opened = open_folder(folder);
  if (!opened) return {};
  return std::move(opened->items);
}

}  // namespace orlim::opt

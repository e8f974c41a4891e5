#include "pc_optimizer/folder_items.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <memory>

namespace orlim::opt {

namespace {

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

int open_retrying(int at, const char* path, int flags) {
  int fd;
  do {
    fd = ::openat(at, path, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::optional<OpenFolder> open_folder(const std::string& folder) {
  OpenFolder out;
  out.fd = UniqueFd(open_retrying(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!out.fd.valid()) return std::nullopt;
  std::vector<std::string> names;
  {
    // A listing of its own: closedir closes this one, not the descriptor kept for moves.
    const int listing = open_retrying(out.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return out;
    std::unique_ptr<DIR, CloseDir> dir(::fdopendir(listing));
    if (!dir) {
      ::close(listing);
      return out;
    }
    while (const struct dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      names.push_back(name);
    }
  }
  for (auto& name : names) {
    FolderItem item;
    if (::fstatat(out.fd.get(), name.c_str(), &item.st, 0) != 0) continue;
    item.path = join_path(folder, name);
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

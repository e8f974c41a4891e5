#include "file_manager/fm_search.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "file_manager/file_entry.hpp"
#include "file_manager/folder_listing.hpp"

namespace orlim::fm {

Result<json> fm_search(const std::string& root, const std::string& query, uint64_t limit, uint64_t visit_cap) {
  struct Pending {
    std::shared_ptr<FolderListing> parent;  // null for root
    std::string name;                       // inside parent, or the root text
    std::string path;
  };
  const std::string needle = unicode_lower(utf8_lossy(query));
  json entries = json::array();
  uint64_t found = 0, examined = 0;
  bool cap_hit = false;
  // A root holding NUL is a folder that cannot be listed, never a shorter path.
  std::vector<Pending> stack;
  if (!holds_nul(root)) stack.push_back({nullptr, root, root});
  bool done = false;
  while (!stack.empty() && !done) {
    Pending next = std::move(stack.back());
    stack.pop_back();
    auto opened = next.parent ? FolderListing::open(next.parent->fd(), next.name, false)
                              : FolderListing::open(AT_FDCWD, next.name, true);
    next.parent.reset();
    if (!opened) continue;
    auto folder = std::make_shared<FolderListing>(std::move(*opened));
    while (const auto item = folder->next()) {
      if (examined >= visit_cap) {
        cap_hit = done = true;
        break;
      }
      ++examined;
      if (found >= limit) {
        done = true;
        break;
      }
      const std::string name(item->name);
      std::string path = path_join(next.path, name);
      if (unicode_lower(utf8_lossy(name)).find(needle) != std::string::npos) {
        if (auto entry = file_entry_at(folder->fd(), name, path)) {
          entries.push_back(to_json(*entry));
          ++found;
        }
      }
      bool is_dir = item->type == DT_DIR;
      if (item->type == DT_UNKNOWN) {
        struct stat st {};
        is_dir = ::fstatat(folder->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      if (is_dir) stack.push_back({folder, name, std::move(path)});
    }
  }
  return json{{"complete", !cap_hit && found < limit}, {"entries", std::move(entries)}};
}

}  // namespace orlim::fm

#include "file_manager/fm_search.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/tree_walk.hpp"
#include "base/utf8.hpp"
#include "file_manager/file_entry.hpp"

namespace orlim::fm {

Result<json> fm_search(const std::string& root, const std::string& query, uint64_t limit, uint64_t visit_cap,
                       uint64_t path_bytes_cap) {
  const std::string needle = unicode_lower(utf8_lossy(query));
  json entries = json::array();
  uint64_t found = 0, examined = 0, path_bytes = 0;
  bool stopped = false;  // by the visit cap, the result limit or the bound on path text
  // A folder that cannot be opened or read is skipped silently; a root holding NUL is
  // one that cannot be listed, never a shorter path.
  auto walk = TreeWalk::open(root, FollowLinks::No);
  while (walk) {
    const int dir = walk->fd();
    (void)walk->list([&](std::string_view name, unsigned char type) {
      if (examined >= visit_cap || found >= limit) {
        stopped = true;
        return false;
      }
      ++examined;
      if (unicode_lower(utf8_lossy(name)).find(needle) != std::string::npos) {
        // Paths are built only for matches; their text is bounded over the whole reply.
        std::string path = walk->path_of(name);
        if (path.size() > path_bytes_cap - path_bytes) {
          stopped = true;
          return false;
        }
        if (auto entry = file_entry_at(dir, std::string(name), path)) {
          path_bytes += path.size();
          entries.push_back(to_json(*entry));
          ++found;
        }
      }
      bool is_dir = type == DT_DIR;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        is_dir = ::fstatat(dir, name.data(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      if (is_dir) walk->pend(std::string(name));
      return true;
    });
    if (stopped || !walk->next_folder([](int) {})) break;
  }
  return json{{"complete", !stopped && found < limit}, {"entries", std::move(entries)}};
}

}  // namespace orlim::fm

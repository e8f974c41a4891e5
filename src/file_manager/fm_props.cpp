#include <fcntl.h>
#include <sys/stat.h>

#include "base/tree_walk.hpp"
#include "file_manager/file_entry.hpp"
#include "file_manager/fm_listing.hpp"

namespace orlim::fm {

namespace {

struct Totals {
  uint64_t bytes = 0, dirs = 0, files = 0;
};

// Depth-first: a folder's items, then its subfolders, the one listed last first. Links
// below the start are never followed; a folder that cannot be opened adds nothing.
Totals walk_totals(const std::string& root, uint64_t visit_cap) {
  Totals totals;
  uint64_t examined = 0;
  auto walk = TreeWalk::open(root, {.follow = FollowLinks::No, .order = WalkOrder::ItemsFirst});
  while (walk && examined < visit_cap) {
    const auto entry = walk->next();
    if (!entry) break;
    switch (entry->event) {
      case WalkEvent::Item: {
        ++examined;
        struct stat st {};
        if (::fstatat(entry->dir, entry->name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) break;
        if (S_ISDIR(st.st_mode)) {
          ++totals.dirs;
        } else {
          ++totals.files;
          totals.bytes += static_cast<uint64_t>(st.st_size);
        }
        break;
      }
      default:  // folders entered, left, passed over or unreadable add nothing
        break;
    }
  }
  return totals;
}

}  // namespace

Result<json> fm_props(const std::string& path, uint64_t visit_cap) {
  const auto entry = file_entry_from_metadata(path);
  if (!entry) return Error{"not found"};
  json reply = to_json(*entry);
  // entry->dir follows a link to a folder; a broken link is no folder.
  if (entry->dir) {
    const Totals t = walk_totals(path, visit_cap);
    reply["contains"] = json{{"bytes", t.bytes}, {"dirs", t.dirs}, {"files", t.files}};
  }
  return reply;
}

}  // namespace orlim::fm

#include "file_manager/fm_search.hpp"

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
  auto walk = TreeWalk::open(root, {.follow = FollowLinks::No, .order = WalkOrder::ItemsFirst});
  while (walk && !stopped) {
    const auto entry = walk->next();
    if (!entry) break;
    switch (entry->event) {
      case WalkEvent::Item: {
        if (examined >= visit_cap || found >= limit) {
          stopped = true;
          break;
        }
        ++examined;
        if (unicode_lower(utf8_lossy(entry->name)).find(needle) == std::string::npos) break;
        // Paths are built only for matches; their text is bounded over the whole reply.
        std::string path = walk->path_of(entry->name);
        if (path.size() > path_bytes_cap - path_bytes) {
          stopped = true;
          break;
        }
        if (auto found_entry = file_entry_at(entry->dir, std::string(entry->name), path)) {
          path_bytes += path.size();
          entries.push_back(to_json(*found_entry));
          ++found;
        }
        break;
      }
      default:  // folders entered, left, passed over or unreadable add nothing
        break;
    }
  }
  return json{{"complete", !stopped && found < limit}, {"entries", std::move(entries)}};
}

}  // namespace orlim::fm

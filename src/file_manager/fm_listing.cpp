#include "file_manager/fm_listing.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "base/os_error.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "file_manager/file_entry.hpp"
#include "file_manager/folder_listing.hpp"

namespace orlim::fm {

Result<json> fm_list(const std::string& path) {
  if (holds_nul(path)) return Error{os_error_text(EINVAL)};
  auto folder = FolderListing::open(AT_FDCWD, path, true);
  if (!folder) return std::move(folder).take_error();
  struct Row {
    FmSortKey key;
    json entry;
  };
  std::vector<Row> rows;
  while (const auto item = folder->next()) {
    const std::string name(item->name);
    // Items that vanished since the listing are left out.
    auto entry = file_entry_at(folder->fd(), name, path_join(path, name));
    if (!entry) continue;
    json j = to_json(*entry);
    rows.push_back({fm_sort_key(j), std::move(j)});
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return compare_fm_keys(a.key, b.key) < 0; });
  json entries = json::array();
  for (auto& row : rows) entries.push_back(std::move(row.entry));
  const auto parent = path_parent(path);
  return json{{"entries", std::move(entries)},
              {"parent", parent ? json(utf8_lossy(*parent)) : json(nullptr)},
              {"path", utf8_lossy(path)}};
}

}  // namespace orlim::fm

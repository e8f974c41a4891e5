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

namespace {

struct Totals {
  uint64_t bytes = 0, dirs = 0, files = 0;
};

// Depth-first over an explicit stack; links below the start are never followed.
Totals walk_totals(const std::string& root, uint64_t visit_cap) {
  struct Pending {
    std::shared_ptr<FolderListing> parent;  // null for the start folder
    std::string name;
  };
  Totals totals;
  uint64_t examined = 0;
  std::vector<Pending> stack{{nullptr, root}};
  while (!stack.empty()) {
    Pending next = std::move(stack.back());
    stack.pop_back();
    auto opened = next.parent ? FolderListing::open(next.parent->fd(), next.name, false)
                              : FolderListing::open(AT_FDCWD, next.name, true);
    next.parent.reset();
    if (!opened) continue;
    auto folder = std::make_shared<FolderListing>(std::move(*opened));
    while (const auto item = folder->next()) {
      if (examined >= visit_cap) return totals;
      ++examined;
      const std::string name(item->name);
      struct stat st {};
      if (::fstatat(folder->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        ++totals.dirs;
        stack.push_back({folder, name});
      } else {
        ++totals.files;
        totals.bytes += static_cast<uint64_t>(st.st_size);
      }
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

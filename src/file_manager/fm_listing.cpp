#include "file_manager/fm_listing.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "base/json_text.hpp"
#include "base/os_error.hpp"
#include "base/path_text.hpp"
#include "base/tree_walk.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "file_manager/file_entry.hpp"

namespace orlim::fm {

Result<fw::ReplyText> fm_list(const std::string& path) {
  if (holds_nul(path)) return Error{os_error_text(EINVAL)};
  const UniqueFd folder(openat_long(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return Error{os_error_text(errno)};
  struct Row {
    FmSortKey key;
    FileEntry entry;
  };
  std::vector<Row> rows;
  size_t text_size = 64;  // what the reply will take, for one allocation of it
  // A listing that fails part-way answers the items read before it.
  (void)list_folder(folder.get(), [&](std::string_view item, unsigned char) {
    const std::string name(item);
    // Items that vanished since the listing are left out.
    auto entry = file_entry_at(folder.get(), name, path_join(path, name));
    if (!entry) return true;
    text_size += 160 + entry->name.size() + entry->path.size() + entry->ext.size();
    // The path is the folder's text joined with the name: it is written again when the
    // entry is, rather than held for every entry meanwhile.
    entry->path = std::string();
    FmSortKey key = fm_sort_key(*entry);
    rows.push_back({std::move(key), std::move(*entry)});
    return true;
  });
  // Sorting positions moves no entry, and its scratch space is small.
  std::vector<uint32_t> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return compare_fm_keys(rows[a].key, rows[b].key) < 0; });
  const std::string path_text = utf8_lossy(path);
  const auto parent = path_parent(path);
  std::string out;
  out.reserve(text_size + 2 * path_text.size() + (parent ? parent->size() : 0));
  out += "{\"entries\":[";
  for (size_t i = 0; i < order.size(); ++i) {
    if (i > 0) out += ',';
    Row& row = rows[order[i]];
    row.entry.path = path_join(path_text, row.entry.name);
    append_json(out, row.entry);
    row = Row{};  // written: let go of it while the text grows
  }
  out += "],\"parent\":";
  if (parent) {
    append_json_string(out, *parent);
  } else {
    out += "null";
  }
  out += ",\"path\":";
  append_json_string(out, path_text);
  out += '}';
  rows = {};
  return fw::ReplyText::of_value(std::move(out));
}

}  // namespace orlim::fm

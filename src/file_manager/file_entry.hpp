// The description of one file-system item that the file manager answers everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orlim::fm {

using nlohmann::json;

struct FileEntry {
  std::string name, path, ext;  // UTF-8 (invalid bytes replaced)
  bool dir = false, hidden = false, link = false, readonly = false;
  uint64_t size = 0, modified = 0, created = 0;
};

// The ten keys, in byte order.
json to_json(const FileEntry& entry);
// The same object written straight to text, as the JSON writer writes it, for a listing
// too large to hold as a tree. Both follow one list of the keys.
void append_json(std::string& out, const FileEntry& entry);

// Whole seconds since 1970; 0 before 1970 or for a nanosecond part out of range.
uint64_t unix_seconds(int64_t seconds, int64_t nanoseconds);

// The entry of the item `name` inside the open folder `dir_fd`, at the text `path`. None
// when the item's own status cannot be read.
std::optional<FileEntry> file_entry_at(int dir_fd, const std::string& name, std::string_view path);
// The entry of a path; none when its own status cannot be read or it holds NUL.
std::optional<FileEntry> file_entry_from_metadata(const std::string& path);

// The listing order: folders first, then by lower-cased name compared by bytes.
// Negative, zero or positive, as a three-way comparison.
int compare_fm_entries(const json& a, const json& b);

// What compare_fm_entries compares, taken once per entry for a sort.
struct FmSortKey {
  int rank;          // 0 a folder, 1 not a folder, 2 no boolean "dir"
  std::string name;  // lower-cased
};
FmSortKey fm_sort_key(const json& entry);
FmSortKey fm_sort_key(const FileEntry& entry);
int compare_fm_keys(const FmSortKey& a, const FmSortKey& b);

}  // namespace orlim::fm

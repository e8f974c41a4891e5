#include "file_manager/file_entry.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/json_text.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"

namespace orlim::fm {

namespace {

// The ten keys in byte order, each with its value: the one list both writers follow.
template <typename Field>
void each_field(const FileEntry& e, Field&& field) {
  field("created", e.created);
  field("dir", e.dir);
  field("ext", e.ext);
  field("hidden", e.hidden);
  field("link", e.link);
  field("modified", e.modified);
  field("name", e.name);
  field("path", e.path);
  field("readonly", e.readonly);
  field("size", e.size);
}

void append_value(std::string& out, uint64_t v) { append_json_number(out, v); }
void append_value(std::string& out, bool v) { append_json_bool(out, v); }
void append_value(std::string& out, const std::string& v) { append_json_string(out, v); }

}  // namespace

json to_json(const FileEntry& e) {
  json out = json::object();
  each_field(e, [&](const char* key, const auto& value) { out[key] = value; });
  return out;
}

void append_json(std::string& out, const FileEntry& e) {
  char sep = '{';
  each_field(e, [&](const char* key, const auto& value) {
    out += sep;
    sep = ',';
    append_json_string(out, key);
    out += ':';
    append_value(out, value);
  });
  out += '}';
}

uint64_t unix_seconds(int64_t seconds, int64_t nanoseconds) {
  if (seconds < 0 || nanoseconds < 0 || nanoseconds >= 1000000000) return 0;
  return static_cast<uint64_t>(seconds);
}

namespace {

struct Status {
  mode_t mode = 0;
  uint64_t size = 0, modified = 0, created = 0;
};

// The extended status when the kernel has it (for the birth time), else the classic one.
std::optional<Status> read_status(int dir_fd, const char* name, bool follow) {
  struct statx sx {};
  const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::statx(dir_fd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
    Status s;
    s.mode = sx.stx_mode;
    s.size = sx.stx_size;
    s.modified = unix_seconds(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    // The change time is no stand-in for a missing birth time.
    if (sx.stx_mask & STATX_BTIME) s.created = unix_seconds(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    return s;
  }
  if (errno != ENOSYS) return std::nullopt;
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, flags) != 0) return std::nullopt;
  Status s;
  s.mode = st.st_mode;
  s.size = static_cast<uint64_t>(st.st_size);
  s.modified = unix_seconds(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return s;
}

// The entry of what `at` names inside dir_fd, called `name` (none: an item without a
// name of its own, "/" or "a/..", named by its whole path), at the text `path`.
std::optional<FileEntry> describe(int dir_fd, const char* at, std::optional<std::string_view> name,
                                  std::string_view path) {
  const auto own = read_status(dir_fd, at, false);
  if (!own) return std::nullopt;
  FileEntry e;
  e.link = S_ISLNK(own->mode);
  Status used = *own;
  if (e.link) {
    // A broken link keeps its own status.
    if (auto target = read_status(dir_fd, at, true)) used = *target;
  }
  e.dir = S_ISDIR(used.mode);
  e.size = e.dir ? 0 : used.size;
  e.modified = used.modified;
  e.created = used.created;
  e.readonly = (used.mode & 0222) == 0;
  e.name = utf8_lossy(name ? *name : path);
  e.path = utf8_lossy(path);
  e.hidden = name && !name->empty() && name->front() == '.';
  if (const auto ext = name ? path_extension(*name) : std::nullopt) e.ext = unicode_lower(utf8_lossy(*ext));
  return e;
}

}  // namespace

std::optional<FileEntry> file_entry_at(int dir_fd, const std::string& name, std::string_view path) {
  if (holds_nul(name)) return std::nullopt;
  return describe(dir_fd, name.c_str(), name, path);
}

std::optional<FileEntry> file_entry_from_metadata(const std::string& path) {
  if (holds_nul(path)) return std::nullopt;
  const auto name = path_file_name(path);
  const size_t cut = path.rfind('/');
  if (path.size() < PATH_MAX || cut == std::string::npos || cut + 1 == path.size()) {
    return describe(AT_FDCWD, path.c_str(), name, path);
  }
  // Too long for one call: the folder is opened in pieces, the name looked up in it.
  const UniqueFd folder(openat_long(AT_FDCWD, path.substr(0, cut + 1), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return std::nullopt;
  return describe(folder.get(), path.c_str() + cut + 1, name, path);
}

FmSortKey fm_sort_key(const json& e) {
  FmSortKey key{2, {}};
  if (!e.is_object()) return key;
  const auto dir = e.find("dir");
  if (dir != e.end() && dir->is_boolean()) key.rank = dir->get<bool>() ? 0 : 1;
  const auto name = e.find("name");
  if (name != e.end() && name->is_string()) key.name = unicode_lower(utf8_lossy(name->get_ref<const std::string&>()));
  return key;
}

FmSortKey fm_sort_key(const FileEntry& e) { return FmSortKey{e.dir ? 0 : 1, unicode_lower(e.name)}; }

int compare_fm_keys(const FmSortKey& a, const FmSortKey& b) {
  if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
  // std::string compares as unsigned bytes, a shorter prefix first.
  const int c = a.name.compare(b.name);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_fm_entries(const json& a, const json& b) { return compare_fm_keys(fm_sort_key(a), fm_sort_key(b)); }

}  // namespace orlim::fm

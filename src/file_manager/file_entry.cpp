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

json to_json(const FileEntry& e) {
  return json{{"created", e.created}, {"dir", e.dir},           {"ext", e.ext},   {"hidden", e.hidden},
              {"link", e.link},       {"modified", e.modified}, {"name", e.name}, {"path", e.path},
              {"readonly", e.readonly}, {"size", e.size}};
}

void append_json(std::string& out, const FileEntry& e) {
  out += "{\"created\":";
  append_json_number(out, e.created);
  out += ",\"dir\":";
  append_json_bool(out, e.dir);
  out += ",\"ext\":";
  append_json_string(out, e.ext);
  out += ",\"hidden\":";
  append_json_bool(out, e.hidden);
  out += ",\"link\":";
  append_json_bool(out, e.link);
  out += ",\"modified\":";
  append_json_number(out, e.modified);
  out += ",\"name\":";
  append_json_string(out, e.name);
  out += ",\"path\":";
  append_json_string(out, e.path);
  out += ",\"readonly\":";
  append_json_bool(out, e.readonly);
  out += ",\"size\":";
  append_json_number(out, e.size);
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

}  // namespace

std::optional<FileEntry> file_entry_at(int dir_fd, const std::string& name, std::string_view path) {
  if (holds_nul(name)) return std::nullopt;
  const auto own = read_status(dir_fd, name.c_str(), false);
  if (!own) return std::nullopt;
  FileEntry e;
  e.link = S_ISLNK(own->mode);
  Status used = *own;
  if (e.link) {
    // A broken link keeps its own status.
    if (auto target = read_status(dir_fd, name.c_str(), true)) used = *target;
  }
  e.dir = S_ISDIR(used.mode);
  e.size = e.dir ? 0 : used.size;
  e.modified = used.modified;
  e.created = used.created;
  e.readonly = (used.mode & 0222) == 0;
  const auto file_name = path_file_name(path);
  e.name = utf8_lossy(file_name ? *file_name : path);
  e.path = utf8_lossy(path);
  e.hidden = file_name && !file_name->empty() && file_name->front() == '.';
  if (const auto ext = path_extension(path)) e.ext = unicode_lower(utf8_lossy(*ext));
  return e;
}

std::optional<FileEntry> file_entry_from_metadata(const std::string& path) {
  const size_t cut = path.rfind('/');
  if (path.size() < PATH_MAX || cut == std::string::npos || cut + 1 == path.size()) {
    return file_entry_at(AT_FDCWD, path, path);
  }
  // Too long for one call: the folder is opened in pieces, the name looked up in it.
  const UniqueFd folder(openat_long(AT_FDCWD, path.substr(0, cut + 1), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return std::nullopt;
  return file_entry_at(folder.get(), path.substr(cut + 1), path);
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

#include "security_suite/quarantine.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/path_text.hpp"
#include "base/private_dir.hpp"
#include "base/protected_path.hpp"
#include "base/unique_fd.hpp"
#include "security_suite/regular_file.hpp"

namespace orlim::security {

using nlohmann::json;

namespace {

constexpr const char* kNotQuarantined = "not quarantined";
constexpr const char* kCannotRead = "cannot read file";

// Written under a fresh name and renamed into place, so a link planted at the copy's
// name is replaced, never written through. Never executable, never set-id.
void leave_copy(const std::string& quarantine_dir, const std::string& name, const FileBytes& file) {
  if (!is_single_component(name)) return;
  auto dir = open_private_path(quarantine_dir);
  if (!dir) return;
  int raw = -1;
  auto temp = dir->create_unique(".copy-", &raw);
  if (!temp) return;
  UniqueFd fd(raw);
  const bool written =
      write_keeping_holes(fd.get(), file.content).ok() && ::fchmod(fd.get(), file.mode & 0666) == 0;
  fd.reset();
  if (!written || !dir->rename(*temp, name).ok()) (void)dir->remove(*temp);
}

// A path that names a file: its folder part ("." for a bare name) and its last
// component. None when the path ends in "/" or in a "." or ".." component, since it then
// names a folder.
struct FilePath {
  std::string folder;
  std::string name;
};

std::optional<FilePath> split_file_path(const std::string& path) {
  if (holds_nul(path)) return std::nullopt;
  const auto parts = path_components(path);
  if (parts.empty() || parts.back().kind != PathPart::Normal || parts.back().end != path.size()) return std::nullopt;
  const auto folder = path_parent(path);
  if (!folder) return std::nullopt;
  return FilePath{folder->empty() ? "." : std::string(*folder), std::string(parts.back().text)};
}

// The folder as its text resolves now, links followed. Search permission is enough:
// nothing is listed.
UniqueFd open_folder(const std::string& folder) {
  return UniqueFd(openat_retrying(AT_FDCWD, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// What the entries other than the one under `name` (about to be replaced) leave to a new one.
size_t room_for(const SecurityContents& c, const std::string& name, const QuarantineLimits& limits) {
  size_t held = 0;
  for (const auto& [key, entry] : c.quarantine) {
    if (key != name) held += entry.content.size();
  }
  return held >= limits.total ? 0 : std::min(limits.per_file, limits.total - held);
}

// To the path as it resolves now (a relative one from the working folder), through no
// link of another account, and there only over a regular file or into a new one: a
// FIFO, a device or a folder at the name makes the restore fail, and none is opened.
bool write_back(const QuarantineEntry& entry) {
  const auto place = reach_protected(AT_FDCWD, entry.original);
  if (!place) return false;
  const int dir = place->folder.get();
  const char* name = place->name.c_str();
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) return false;
  int raw = openat_retrying(dir, name, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (raw < 0 && errno == ENOENT) {
    raw = openat_retrying(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  }
  if (raw < 0) return false;
  UniqueFd fd(raw);
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (::ftruncate(fd.get(), 0) != 0) return false;
  return write_keeping_holes(fd.get(), entry.content).ok();
}

}  // namespace

Result<json> av_quarantine(SecurityState& state, const std::string& path, const std::string& quarantine_dir,
                           const QuarantineLimits& limits) {
  return state.locked([&](SecurityContents& c) -> Result<json> {
    const auto where = split_file_path(path);
    if (!where) return err(kCannotRead);
    // Through the folder, so the name taken is the name of the file read.
    const UniqueFd folder = open_folder(where->folder);
    if (!folder.valid()) return err(kCannotRead);
    auto fd = open_regular_file_at(folder.get(), where->name);
    if (!fd) return err(kCannotRead);
    auto file = read_whole_file(fd->get(), room_for(c, where->name, limits));
    if (!file) return err(kCannotRead);
    const size_t size = file->content.size();
    leave_copy(quarantine_dir, where->name, *file);
    c.quarantine.insert_or_assign(where->name, QuarantineEntry{path, std::move(file->content)});
    return json{{"original", path}, {"quarantined", where->name}, {"size", size}};
  });
}

Result<json> av_quarantine_list(SecurityState& state) {
  return state.locked([](SecurityContents& c) -> Result<json> {
    json items = json::array();
    for (const auto& [name, entry] : c.quarantine) {
      items.push_back(json{{"name", name}, {"original", entry.original}, {"size", entry.content.size()}});
    }
    return json{{"items", std::move(items)}};
  });
}

Result<json> av_quarantine_restore(SecurityState& state, const std::string& name) {
  return state.locked([&](SecurityContents& c) -> Result<json> {
    auto it = is_single_component(name) ? c.quarantine.find(name) : c.quarantine.end();
    if (it == c.quarantine.end()) return err(kNotQuarantined);
    QuarantineEntry entry = std::move(it->second);
    c.quarantine.erase(it);
    if (!write_back(entry)) return err("cannot restore");
    return json{{"restored", name}, {"to", entry.original}};
  });
}

Result<json> av_quarantine_delete(SecurityState& state, const std::string& name) {
  return state.locked([&](SecurityContents& c) -> Result<json> {
    if (c.quarantine.erase(name) == 0) return err(kNotQuarantined);
    return json{{"deleted", name}};
  });
}

}  // namespace orlim::security

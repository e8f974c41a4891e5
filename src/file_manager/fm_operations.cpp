#include "file_manager/fm_operations.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.hpp"
#include "base/path_text.hpp"
#include "base/process.hpp"
#include "base/rename_noreplace.hpp"
#include "base/tree_walk.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "file_manager/copy_tree.hpp"
#include "file_manager/trash.hpp"

namespace orlim::fm {

using nlohmann::json;

namespace {

constexpr const char* kTrashPrefix = "Error during a `trash` operation: ";

json path_reply(const std::string& path) { return json{{"path", utf8_lossy(path)}}; }

// A path that names an item by its own name: the folder it stands in, opened, and the name.
struct Placed {
  FolderPath folder;
  std::string name;
};

std::optional<Result<Placed>> place_of(const std::string& path) {
  const auto name = path_file_name(path);
  if (!name) return std::nullopt;
  const auto parent = path_parent(path);
  auto folder = FolderPath::open(parent && !parent->empty() ? std::string(*parent) : ".");
  if (!folder) return Result<Placed>(std::move(folder).take_error());
  return Result<Placed>(Placed{std::move(*folder), std::string(*name)});
}

// The path of the item named `chosen` beside the one `path` names: `path` itself when
// the name did not change.
std::string beside(const std::string& path, const std::string& name, const std::string& chosen) {
  return chosen == name ? path : path_with_file_name(path, chosen);
}

// The checks of one copy or move source that the texts decide: its name.
Result<std::string> source_name(const std::string& source, const std::string& dest, const char* into_itself) {
  if (holds_nul(source) || holds_nul(dest)) return os_error(EINVAL);
  const auto name = path_file_name(source);
  if (!name) return Error{"bad source"};
  if (path_starts_with(dest, source)) return Error{into_itself};
  return std::string(*name);
}

// Whether the folder source (a link there followed when `follow_source`: the copy follows
// it, a move takes the link) is the deepest existing folder of dest or holds it, by
// device and inode: this sees links and bind-mounted views, which the texts do not.
bool lies_inside(const FolderPath& dest, const std::string& source, bool follow_source) {
  struct stat st {};
  if (!stat_long(source, st, follow_source) || !S_ISDIR(st.st_mode)) return false;
  return folder_lies_in(dest.deepest(), folder_id(st));
}

// The destination of a copy or a move, opened at its first source and kept.
Result<FolderPath*> opened(std::optional<FolderPath>& held, const std::string& dest) {
  if (!held) {
    auto folder = FolderPath::open(dest);
    if (!folder) return std::move(folder).take_error();
    held = std::move(*folder);
  }
  return &*held;
}

}  // namespace

Result<json> fm_new_file(const std::string& path) {
  if (holds_nul(path)) return os_error(EINVAL);
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC;
  auto placed = place_of(path);
  if (!placed) {  // no name of its own: the system answers for the text
    const std::string target = unique_copy_name(path);
    UniqueFd fd(openat_long(AT_FDCWD, target, kFlags, 0666));
    if (!fd.valid()) return os_error(errno);
    return path_reply(target);
  }
  if (!*placed) return std::move(*placed).take_error();
  auto& [folder, name] = **placed;
  auto dir = folder.folder(false);
  if (!dir) return std::move(dir).take_error();
  const std::string chosen = unique_name_at(*dir, name);
  // O_EXCL: never truncates an existing file, nor creates one through a broken link.
  UniqueFd fd(openat_retrying(*dir, chosen.c_str(), kFlags, 0666));
  if (!fd.valid()) return os_error(errno);
  return path_reply(beside(path, name, chosen));
}

Result<json> fm_mkdir(const std::string& path) {
  if (holds_nul(path)) return os_error(EINVAL);
  auto placed = place_of(path);
  if (!placed) {  // "/" or a path ending in "..": a folder that is there already, or not
    const std::string target = unique_copy_name(path);
    auto folder = FolderPath::open(target);
    if (!folder) return std::move(folder).take_error();
    if (auto made = folder->folder(true); !made) return std::move(made).take_error();
    return path_reply(target);
  }
  if (!*placed) return std::move(*placed).take_error();
  auto& [folder, name] = **placed;
  const std::string chosen = folder.exists() ? unique_name_at(folder.deepest(), name) : name;
  auto dir = folder.folder(true);
  if (!dir) return std::move(dir).take_error();
  if (::mkdirat(*dir, chosen.c_str(), 0777) != 0) {
    const int e = errno;
    struct stat st {};
    // An existing folder is no error (every numbered name taken).
    if (e != EEXIST || ::fstatat(*dir, chosen.c_str(), &st, 0) != 0 || !S_ISDIR(st.st_mode)) return os_error(e);
  }
  return path_reply(beside(path, name, chosen));
}

Result<json> fm_rename(const std::string& path, const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return Error{"invalid name"};
  if (holds_nul(path) || holds_nul(name)) return os_error(EINVAL);
  const std::string target = path_with_file_name(path, name);
  auto placed = place_of(path);
  if (!placed) {  // no name of its own: the system answers for the texts
    struct stat st {};
    if (stat_long(target, st, true)) return Error{"a file with this name already exists"};
    const int e = rename_noreplace_at(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str());
    if (e == EEXIST) return Error{"a file with this name already exists"};
    if (e != 0) return os_error(e);
    return path_reply(target);
  }
  if (!*placed) return std::move(*placed).take_error();
  auto& [folder, old_name] = **placed;
  auto dir = folder.folder(false);
  if (!dir) return std::move(dir).take_error();
  struct stat st {};
  if (::fstatat(*dir, name.c_str(), &st, 0) == 0) return Error{"a file with this name already exists"};
  // A broken link at the name passes the check above; it must not be replaced either.
  const int e = rename_noreplace_at(*dir, old_name.c_str(), *dir, name.c_str());
  if (e == EEXIST) return Error{"a file with this name already exists"};
  if (e != 0) return os_error(e);
  return path_reply(target);
}

Result<json> fm_copy(const std::vector<std::string>& sources, const std::string& dest) {
  constexpr const char* kIntoItself = "cannot copy a folder into itself";
  std::optional<FolderPath> held;
  for (const auto& source : sources) {
    auto name = source_name(source, dest, kIntoItself);
    if (!name) return std::move(name).take_error();
    auto to = opened(held, dest);
    if (!to) return std::move(to).take_error();
    FolderPath& folder = **to;
    if (lies_inside(folder, source, true)) return Error{kIntoItself};
    const std::string target = folder.exists() ? unique_name_at(folder.deepest(), *name) : *name;
    if (auto copied = copy_recursive(source, folder, target, kIntoItself); !copied) {
      return std::move(copied).take_error();
    }
  }
  return json{{"done", sources.size()}};
}

Result<json> fm_move(const std::vector<std::string>& sources, const std::string& dest) {
  constexpr const char* kIntoItself = "cannot move a folder into itself";
  std::optional<FolderPath> held;
  for (const auto& source : sources) {
    auto name = source_name(source, dest, kIntoItself);
    if (!name) return std::move(name).take_error();
    auto to = opened(held, dest);
    if (!to) return std::move(to).take_error();
    FolderPath& folder = **to;
    if (lies_inside(folder, source, false)) return Error{kIntoItself};
    const std::string target = folder.exists() ? unique_name_at(folder.deepest(), *name) : *name;
    if (folder.exists()) {
      const auto parent = path_parent(source);
      UniqueFd from(openat_long(AT_FDCWD, parent && !parent->empty() ? std::string(*parent) : ".",
                                O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (from.valid() && rename_noreplace_at(from.get(), name->c_str(), folder.deepest(), target.c_str()) == 0) {
        continue;
      }
    }
    // Another file system, above all: copy, then send the source to the trash.
    if (auto copied = copy_recursive(source, folder, target, kIntoItself); !copied) {
      return std::move(copied).take_error();
    }
    if (auto trashed = move_to_trash({source}); !trashed) return Error{kTrashPrefix + trashed.error()};
  }
  return json{{"done", sources.size()}};
}

Result<json> fm_trash(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    if (holds_nul(path)) return os_error(EINVAL);
  }
  if (auto trashed = move_to_trash(paths); !trashed) return Error{kTrashPrefix + trashed.error()};
  return json{{"done", paths.size()}};
}

Result<json> fm_open(const std::string& path, const std::optional<std::string>& path_env) {
  if (holds_nul(path)) return os_error(EINVAL);
  // A relative name like "-h" or "mailto:x" must reach xdg-open as a file, not an
  // option or an address.
  std::string arg = path;
  if (!arg.empty() && arg[0] != '/' && (arg[0] == '-' || arg.find(':') != std::string::npos)) arg = "./" + arg;
  Command cmd{.argv = {"xdg-open", arg}, .in = Stdio::Inherit, .out = Stdio::Inherit, .err = Stdio::Inherit,
              .path_env = path_env};
  if (auto started = spawn_detached(cmd); !started) return std::move(started).take_error();
  return json(nullptr);
}

}  // namespace orlim::fm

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

// Whether the folder source (a link there followed when `follow_source`: the copy follows
// it, a move takes the link) is the deepest existing folder of dest or holds it, by
// device and inode: this sees links and bind-mounted views, which the texts do not.
bool lies_inside(const FolderPath& dest, const std::string& source, bool follow_source) {
  struct stat st {};
  if (!stat_long(source, st, follow_source) || !S_ISDIR(st.st_mode)) return false;
  return folder_lies_in(dest.deepest(), folder_id(st));
}

// One source of a copy or a move, checked, with the name it takes in the destination.
struct Planned {
  std::string name, target;
  FolderPath* dest;
};

// The destination of a copy or a move: opened at its first source and kept for the rest.
class Destination {
 public:
  Destination(const std::string& text, bool follow_source, const char* into_itself)
      : text_(text), follow_source_(follow_source), into_itself_(into_itself) {}

  Result<Planned> plan(const std::string& source) {
    if (holds_nul(source) || holds_nul(text_)) return os_error(EINVAL);
    const auto name = path_file_name(source);
    if (!name) return Error{"bad source"};
    if (path_starts_with(text_, source)) return Error{into_itself_};
    if (!folder_) {
      auto folder = FolderPath::open(text_);
      if (!folder) return std::move(folder).take_error();
      folder_ = std::move(*folder);
    }
    if (lies_inside(*folder_, source, follow_source_)) return Error{into_itself_};
    std::string target = folder_->exists() ? unique_name_at(folder_->deepest(), std::string(*name)) : std::string(*name);
    return Planned{std::string(*name), std::move(target), &*folder_};
  }

 private:
  const std::string& text_;
  bool follow_source_;
  const char* into_itself_;
  std::optional<FolderPath> folder_;
};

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
  Destination to(dest, true, kIntoItself);
  for (const auto& source : sources) {
    auto planned = to.plan(source);
    if (!planned) return std::move(planned).take_error();
    if (auto copied = copy_recursive(source, *planned->dest, planned->target, kIntoItself); !copied) {
      return std::move(copied).take_error();
    }
  }
  return json{{"done", sources.size()}};
}

Result<json> fm_move(const std::vector<std::string>& sources, const std::string& dest) {
  constexpr const char* kIntoItself = "cannot move a folder into itself";
  Destination to(dest, false, kIntoItself);
  for (const auto& source : sources) {
    auto planned = to.plan(source);
    if (!planned) return std::move(planned).take_error();
    FolderPath& folder = *planned->dest;
    if (folder.exists()) {
      const auto parent = path_parent(source);
      UniqueFd from(openat_long(AT_FDCWD, parent && !parent->empty() ? std::string(*parent) : ".",
                                O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (from.valid() &&
          rename_noreplace_at(from.get(), planned->name.c_str(), folder.deepest(), planned->target.c_str()) == 0) {
        continue;
      }
    }
    // Another file system, above all: copy, then send the source to the trash.
    if (auto copied = copy_recursive(source, folder, planned->target, kIntoItself); !copied) {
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

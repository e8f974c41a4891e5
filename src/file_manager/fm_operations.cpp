#include "file_manager/fm_operations.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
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

Error os_error(int e) { return Error{os_error_text(e)}; }

json path_reply(const std::string& path) { return json{{"path", utf8_lossy(path)}}; }

int rename_noreplace(const std::string& from, const std::string& to) {
  return rename_noreplace_at(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

std::optional<std::string> real_path(const std::string& path) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return std::nullopt;
  return std::string(resolved);
}

// The longest prefix of `path` that exists, resolved, followed by the rest with '.'
// dropped and '..' applied: the rest does not exist yet, so a copy creates it as real
// folders and '..' there means the textual parent.
std::optional<std::string> real_path_of_existing_prefix(const std::string& path) {
  const auto parts = path_components(path);
  const bool absolute = !parts.empty() && parts[0].kind == PathPart::Root;
  for (size_t keep = parts.size();; --keep) {
    const std::string prefix = keep == 0 ? (absolute ? "/" : ".") : path.substr(0, parts[keep - 1].end);
    if (auto base = real_path(prefix)) {
      std::vector<std::string> names;
      for (const auto& p : path_components(*base)) {
        if (p.kind == PathPart::Normal) names.emplace_back(p.text);
      }
      for (size_t i = keep; i < parts.size(); ++i) {
        if (parts[i].kind == PathPart::Normal) names.emplace_back(parts[i].text);
        if (parts[i].kind == PathPart::Parent && !names.empty()) names.pop_back();
      }
      std::string out;
      for (const auto& n : names) out += "/" + n;
      return out.empty() ? "/" : out;
    }
    if (keep == 0) return std::nullopt;
  }
}

// Whether the deepest existing folder of dest is the folder source or lies inside it,
// by device and inode: this sees a bind-mounted view, which real paths do not.
bool lies_inside_by_id(const std::string& dest, const std::string& source, bool follow_source) {
  struct stat st {};
  if ((follow_source ? ::stat(source.c_str(), &st) : ::lstat(source.c_str(), &st)) != 0 || !S_ISDIR(st.st_mode)) {
    return false;
  }
  for (std::string at = dest;;) {
    UniqueFd fd(::open(at.empty() ? "." : at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) return folder_lies_in(fd.get(), folder_id(st));
    const auto parent = path_parent(at);
    if (at.empty() || !parent) return false;
    at = std::string(*parent);
  }
}

// Whether dest lies in source or is it: by text, by device and inode, then by the real
// paths where they resolve. `follow_source`: the copy follows a link at source, a move
// takes the link.
bool lies_inside(const std::string& dest, const std::string& source, bool follow_source) {
  if (path_starts_with(dest, source)) return true;
  if (lies_inside_by_id(dest, source, follow_source)) return true;
  std::optional<std::string> real_source;
  if (follow_source) {
    real_source = real_path(source);
  } else {
    const auto parent = path_parent(source);
    const auto name = path_file_name(source);
    if (parent && name) {
      if (auto real_parent = real_path(parent->empty() ? "." : std::string(*parent))) {
        real_source = path_join(*real_parent, *name);
      }
    }
  }
  if (!real_source) return false;
  const auto real_dest = real_path_of_existing_prefix(dest);
  return real_dest && path_starts_with(*real_dest, *real_source);
}

// The checks of one copy or move source, and its target beside what exists in dest.
Result<std::string> target_for(const std::string& source, const std::string& dest, bool follow_source,
                               const char* into_itself) {
  if (holds_nul(source) || holds_nul(dest)) return os_error(EINVAL);
  const auto name = path_file_name(source);
  if (!name) return Error{"bad source"};
  if (lies_inside(dest, source, follow_source)) return Error{into_itself};
  return unique_copy_name(path_join(dest, *name));
}

}  // namespace

Result<json> fm_new_file(const std::string& path) {
  if (holds_nul(path)) return os_error(EINVAL);
  const std::string target = unique_copy_name(path);
  // O_EXCL: never truncates an existing file, nor creates one through a broken link.
  UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
  if (!fd.valid()) return os_error(errno);
  return path_reply(target);
}

Result<json> fm_mkdir(const std::string& path) {
  if (holds_nul(path)) return os_error(EINVAL);
  const std::string target = unique_copy_name(path);
  if (auto made = create_dir_all(target); !made) return std::move(made).take_error();
  return path_reply(target);
}

Result<json> fm_rename(const std::string& path, const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return Error{"invalid name"};
  if (holds_nul(path) || holds_nul(name)) return os_error(EINVAL);
  const std::string target = path_with_file_name(path, name);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) return Error{"a file with this name already exists"};
  // A broken link at the name passes the check above; it must not be replaced either.
  const int e = rename_noreplace(path, target);
  if (e == EEXIST) return Error{"a file with this name already exists"};
  if (e != 0) return os_error(e);
  return path_reply(target);
}

Result<json> fm_copy(const std::vector<std::string>& sources, const std::string& dest) {
  for (const auto& source : sources) {
    auto target = target_for(source, dest, true, "cannot copy a folder into itself");
    if (!target) return std::move(target).take_error();
    if (auto copied = copy_recursive(source, *target); !copied) return std::move(copied).take_error();
  }
  return json{{"done", sources.size()}};
}

Result<json> fm_move(const std::vector<std::string>& sources, const std::string& dest) {
  for (const auto& source : sources) {
    auto target = target_for(source, dest, false, "cannot move a folder into itself");
    if (!target) return std::move(target).take_error();
    if (rename_noreplace(source, *target) == 0) continue;
    // Another file system, above all: copy, then send the source to the trash.
    if (auto copied = copy_recursive(source, *target, "cannot move a folder into itself"); !copied) {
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

#include "file_manager/copy_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <utility>

#include "base/fd_io.hpp"
#include "base/os_error.hpp"
#include "base/path_text.hpp"
#include "base/tree_walk.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"

namespace orlim::fm {

namespace {

constexpr const char* kNotAFile = "the source path is neither a regular file nor a symlink to a regular file";

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

Result<void> copy_bytes(int in, int out) {
  bool ranged = true;  // copy_file_range, until the kernel or file system declines it
  for (;;) {
    ssize_t n;
    if (ranged) {
      n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM)) {
        ranged = false;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return os_error(errno);
      if (n == 0) return {};
      continue;
    }
    char buf[1 << 16];
    n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno);
    if (n == 0) return {};
    if (auto w = write_all(out, std::string_view(buf, static_cast<size_t>(n))); !w) return w;
  }
}

// The file `name` inside dir (links followed; a path of any length from AT_FDCWD), open
// for reading; the special-file text for what is no regular file.
Result<UniqueFd> open_file_to_copy(int dir, const std::string& name, struct stat& st) {
  UniqueFd in(openat_long(dir, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!in.valid()) return os_error(errno);
  if (::fstat(in.get(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode)) return Error{kNotAFile};
  return in;
}

// Copies the open file `in` to the new file `target` inside dst_dir.
Result<void> copy_open_file(int in, const struct stat& st, int dst_dir, const std::string& target) {
  // Private while it is written; O_EXCL also refuses a (broken) link at the name.
  UniqueFd out(::openat(dst_dir, target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600));
  if (!out.valid()) return os_error(errno);
  if (auto copied = copy_bytes(in, out.get()); !copied) return copied;
  // No set-id bits: a copy must not gain powers its owner did not give it.
  if (::fchmod(out.get(), st.st_mode & 0777) != 0) return os_error(errno);
  // A late write error (a full disk, a network file system) shows only here.
  if (::close(out.release()) != 0) return os_error(errno);
  return {};
}

// Copies `name` inside src_dir (links followed) to the new file `target` inside dst_dir.
Result<void> copy_file(int src_dir, const std::string& source, int dst_dir, const std::string& target) {
  struct stat st {};
  auto in = open_file_to_copy(src_dir, source, st);
  if (!in) return std::move(in).take_error();
  return copy_open_file(in->get(), st, dst_dir, target);
}

// What an item to copy is, links followed. A FIFO or device is never opened: a FIFO
// would wait for a writer.
Result<bool> is_folder_to_copy(int dir, const std::string& name, struct stat& st) {
  const bool found = dir == AT_FDCWD ? stat_long(name, st, true) : ::fstatat(dir, name.c_str(), &st, 0) == 0;
  if (!found) return os_error(errno);
  if (S_ISSOCK(st.st_mode)) return os_error(ENXIO);  // what opening it answers
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return Error{kNotAFile};
  return S_ISDIR(st.st_mode);
}

// The copy of one folder tree into the folder open at dest_fd. It never descends into
// that folder nor into one it made itself, judged by device and inode, so a view of
// either through a link or a bind mount inside the source stops it at once.
class TreeCopy {
 public:
  TreeCopy(int dest_fd, const std::string& into_itself) : dest_fd_(dest_fd), into_itself_(into_itself) {
    struct stat st {};
    if (::fstat(dest_fd, &st) == 0) made_.insert(folder_id(st));
  }

  // Two walks side by side, each holding half the descriptors a walk may.
  static constexpr size_t kHeldPerSide = TreeWalk::kMaxOpen / 2;
  static constexpr WalkOptions kSource{
      .follow = FollowLinks::Yes, .order = WalkOrder::PreOrder, .max_open = kHeldPerSide};

  // `from` is the walk of the source folder.
  Result<void> run(TreeWalk& from, const std::string& target_name) {
    if (made_.count(from.id())) return Error{into_itself_};
    if (::mkdirat(dest_fd_, target_name.c_str(), 0777) != 0) return os_error(errno);
    auto to = FolderStack::open_at(dest_fd_, target_name, FollowLinks::No, kHeldPerSide);
    if (!to) return os_error(errno);
    made_.insert(to->id());
    return walk(from, *to);
  }

 private:
  Result<void> walk(TreeWalk& from, FolderStack& to) {
    while (const auto entry = from.next()) {
      const std::string name(entry->name);
      switch (entry->event) {
        case WalkEvent::Item: {
          const int dst = to.fd();
          if (dst < 0) return os_error(errno);
          struct stat st {};
          if (auto folder = is_folder_to_copy(entry->dir, name, st); !folder) return std::move(folder).take_error();
          if (auto copied = copy_file(entry->dir, name, dst, name); !copied) return copied;
          break;
        }
        case WalkEvent::Entered: {
          // Entered already, so this is the folder itself, not a swap made since a look.
          if (made_.count(from.id())) return Error{into_itself_};
          const int dst = to.fd();
          if (dst < 0) return os_error(errno);
          if (::mkdirat(dst, name.c_str(), 0777) != 0) return os_error(errno);
          if (to.enter(name) != FolderStack::Entered::Yes) return os_error(errno);
          made_.insert(to.id());
          break;
        }
        case WalkEvent::Left:
          to.leave();
          break;
        // A link back to a folder being copied would make the copy descend forever.
        case WalkEvent::Loop:
        case WalkEvent::Seen:
          return os_error(ELOOP);
        case WalkEvent::Unreadable:
          return os_error(entry->error);
      }
    }
    return {};
  }

  int dest_fd_;
  const std::string& into_itself_;
  std::set<FolderId> made_;  // the destination and every folder made by this copy
};

// "<stem> (<n>)<ext>" for the file name `name` (none: the empty stem).
std::string numbered(std::optional<std::string_view> name, int n) {
  const auto stem = name ? path_file_stem(*name) : std::nullopt;
  const auto ext = name ? path_extension(*name) : std::nullopt;
  return (stem ? utf8_lossy(*stem) : std::string()) + " (" + std::to_string(n) + ")" +
         (ext ? "." + utf8_lossy(*ext) : std::string());
}

bool exists_at(int dir, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir, name.c_str(), &st, 0) == 0;
}

}  // namespace

Result<FolderPath> FolderPath::open(const std::string& text) {
  if (holds_nul(text)) return os_error(EINVAL);
  const auto parts = path_components(text);
  const bool absolute = !parts.empty() && parts.front().kind == PathPart::Root;
  FolderPath out;
  out.fd_ = UniqueFd(::open(absolute ? "/" : ".", kFolderFlags));
  if (!out.fd_.valid()) return os_error(errno);
  for (const auto& part : parts) {
    if (part.kind == PathPart::Root || part.kind == PathPart::Current) continue;
    // Below a missing folder nothing exists yet, and ".." there is the folder it will
    // be made in.
    if (!out.missing_.empty()) {
      if (part.kind == PathPart::Parent) {
        out.missing_.pop_back();
      } else {
        out.missing_.emplace_back(part.text);
      }
      continue;
    }
    const std::string name(part.text);
    UniqueFd next(openat_retrying(out.fd_.get(), name.c_str(), kFolderFlags));
    if (!next.valid()) {
      if (errno != ENOENT || part.kind != PathPart::Normal) return os_error(errno);
      out.missing_.push_back(name);
      continue;
    }
    out.fd_ = std::move(next);
  }
  return out;
}

Result<int> FolderPath::folder(bool make) {
  if (missing_.empty()) return fd_.get();
  if (!make) return os_error(ENOENT);
  while (!missing_.empty()) {
    const std::string& name = missing_.front();
    const bool made = ::mkdirat(fd_.get(), name.c_str(), 0777) == 0;
    if (!made && errno != EEXIST) return os_error(errno);
    UniqueFd next(openat_retrying(fd_.get(), name.c_str(), kFolderFlags));
    // What stands there is no folder: a file (error 20), or a link to nothing.
    if (!next.valid()) return os_error(!made && errno == ENOENT ? EEXIST : errno);
    fd_ = std::move(next);
    missing_.erase(missing_.begin());
  }
  return fd_.get();
}

std::string unique_name_at(int dir, const std::string& name) {
  if (!exists_at(dir, name)) return name;
  for (int n = 2; n <= 9999; ++n) {
    std::string candidate = numbered(name, n);
    if (!exists_at(dir, candidate)) return candidate;
  }
  return name;
}

std::string unique_copy_name(const std::string& path) {
  const auto name = path_file_name(path);
  if (name) {
    const auto parent = path_parent(path);
    auto folder = FolderPath::open(parent && !parent->empty() ? std::string(*parent) : ".");
    if (!folder || !folder->exists()) return path;
    const std::string chosen = unique_name_at(folder->deepest(), std::string(*name));
    return chosen == *name ? path : path_with_file_name(path, chosen);
  }
  // No name of its own ("/", a path ending in ".."): the numbers replace nothing.
  struct stat st {};
  if (holds_nul(path) || !stat_long(path, st, true)) return path;
  for (int n = 2; n <= 9999; ++n) {
    std::string candidate = path_with_file_name(path, numbered(std::nullopt, n));
    if (!stat_long(candidate, st, true)) return candidate;
  }
  return path;
}

Result<void> copy_recursive(const std::string& source, FolderPath& dest, const std::string& target_name,
                            const std::string& into_itself) {
  if (holds_nul(source) || holds_nul(target_name)) return os_error(EINVAL);
  // The source is opened first: a copy that cannot start makes nothing.
  struct stat st {};
  auto folder = is_folder_to_copy(AT_FDCWD, source, st);
  if (!folder) return std::move(folder).take_error();
  if (!*folder) {
    auto in = open_file_to_copy(AT_FDCWD, source, st);
    if (!in) return std::move(in).take_error();
    auto dir = dest.folder(false);
    if (!dir) return std::move(dir).take_error();
    return copy_open_file(in->get(), st, *dir, target_name);
  }
  auto from = TreeWalk::open(source, TreeCopy::kSource);
  if (!from) return os_error(errno);
  auto dir = dest.folder(true);
  if (!dir) return std::move(dir).take_error();
  return TreeCopy(*dir, into_itself).run(*from, target_name);
}

}  // namespace orlim::fm

#include "base/tree_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/path_text.hpp"
#include "base/unique_fd.hpp"

namespace orlim {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// The folder open at fd, when it is still the one recorded; otherwise it is closed and
// errno is ESTALE: the folder entered on the way down is not there any more.
int checked(int fd, FolderId want) {
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || folder_id(st) != want) {
    ::close(fd);
    errno = ESTALE;
    return -1;
  }
  return fd;
}

}  // namespace

std::optional<TreeWalk> TreeWalk::start(int fd, std::string name, FollowLinks follow, size_t max_open) {
  struct stat st {};
  if (fd < 0) return std::nullopt;
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return std::nullopt;
  }
  TreeWalk walk(follow, max_open);
  walk.levels_.push_back(Level{std::move(name), folder_id(st), fd, {}});
  walk.on_path_.insert(folder_id(st));
  walk.held_ = 1;
  return walk;
}

std::optional<TreeWalk> TreeWalk::open(const std::string& root, FollowLinks follow, size_t max_open) {
  if (holds_nul(root)) {
    errno = EINVAL;
    return std::nullopt;
  }
  return start(openat_long(AT_FDCWD, root, kFolderFlags), root, follow, max_open);
}

std::optional<TreeWalk> TreeWalk::open_at(int dir_fd, const std::string& name, FollowLinks follow, size_t max_open) {
  if (holds_nul(name)) {
    errno = EINVAL;
    return std::nullopt;
  }
  const int flags = kFolderFlags | (follow == FollowLinks::Yes ? 0 : O_NOFOLLOW);
  return start(openat_retrying(dir_fd, name.c_str(), flags), name, follow, max_open);
}

TreeWalk::TreeWalk(TreeWalk&& other) noexcept
    : levels_(std::move(other.levels_)),
      on_path_(std::move(other.on_path_)),
      held_(std::exchange(other.held_, 0)),
      follow_(other.follow_),
      max_open_(other.max_open_) {
  other.levels_.clear();
}

TreeWalk::~TreeWalk() {
  for (auto& level : levels_) {
    if (level.fd >= 0) ::close(level.fd);
  }
}

int TreeWalk::open_flags() const { return kFolderFlags | (follow_ == FollowLinks::Yes ? 0 : O_NOFOLLOW); }

void TreeWalk::make_room(size_t below) {
  if (held_ < max_open_) return;
  for (size_t i = 1; i < below && i < levels_.size(); ++i) {
    if (levels_[i].fd >= 0) {
      ::close(levels_[i].fd);
      levels_[i].fd = -1;
      --held_;
      return;
    }
  }
}

int TreeWalk::fd() {
  const size_t last = levels_.size() - 1;
  if (levels_[last].fd >= 0) return levels_[last].fd;
  // Down by the recorded names from the deepest folder still held; the start is always.
  size_t from = last;
  while (levels_[from].fd < 0) --from;
  for (size_t i = from + 1; i <= last; ++i) {
    make_room(i - 1);
    const int fd = checked(openat_retrying(levels_[i - 1].fd, levels_[i].name.c_str(), open_flags()), levels_[i].id);
    if (fd < 0) return -1;
    levels_[i].fd = fd;
    ++held_;
  }
  return levels_[last].fd;
}

TreeWalk::Entered TreeWalk::enter(const std::string& name) {
  const int parent = fd();
  if (parent < 0) return Entered::Failed;
  if (holds_nul(name)) {
    errno = EINVAL;
    return Entered::Failed;
  }
  make_room(levels_.size() - 1);
  const int child = openat_retrying(parent, name.c_str(), open_flags());
  if (child < 0) return Entered::Failed;
  struct stat st {};
  if (::fstat(child, &st) != 0) {
    const int e = errno;
    ::close(child);
    errno = e;
    return Entered::Failed;
  }
  if (on_path(folder_id(st))) {
    ::close(child);
    return Entered::Loop;
  }
  levels_.push_back(Level{name, folder_id(st), child, {}});
  on_path_.insert(folder_id(st));
  ++held_;
  return Entered::Yes;
}

void TreeWalk::leave() {
  if (levels_.size() < 2) return;
  Level& child = levels_.back();
  Level& parent = levels_[levels_.size() - 2];
  if (parent.fd < 0 && child.fd >= 0) {
    // ".." is the folder it was entered from unless something moved it or a link was
    // followed into it; the check tells, and fd() then goes down by the names.
    make_room(levels_.size() - 2);
    const int up = checked(openat_retrying(child.fd, "..", kFolderFlags | O_NOFOLLOW), parent.id);
    if (up >= 0) {
      parent.fd = up;
      ++held_;
    }
  }
  if (child.fd >= 0) {
    ::close(child.fd);
    --held_;
  }
  on_path_.erase(child.id);
  levels_.pop_back();
}

std::optional<std::string> TreeWalk::take_pending() {
  auto& pending = levels_.back().pending;
  if (pending.empty()) return std::nullopt;
  std::string name = std::move(pending.back());
  pending.pop_back();
  return name;
}

bool TreeWalk::list(const std::function<bool(std::string_view, unsigned char)>& each) {
  const int dir = fd();
  if (dir < 0) return false;
  return list_folder(dir, each);
}

bool TreeWalk::pend_listing() {
  auto& pending = levels_.back().pending;
  const size_t before = pending.size();
  const bool read = list([&](std::string_view name, unsigned char) {
    pending.emplace_back(name);
    return true;
  });
  std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(before), pending.end());
  return read;
}

std::string TreeWalk::path_of(std::string_view name) const {
  size_t size = name.size() + 1;
  for (const auto& level : levels_) size += level.name.size() + 1;
  std::string out;
  out.reserve(size);
  const auto add = [&](std::string_view part) {
    if (!out.empty() && out.back() != '/') out += '/';
    out += part;
  };
  out = levels_.front().name;
  for (size_t i = 1; i < levels_.size(); ++i) add(levels_[i].name);
  if (!name.empty()) add(name);
  return out;
}

bool TreeWalk::next_folder(const std::function<void(int)>& missed) {
  for (;;) {
    if (auto name = take_pending()) {
      switch (enter(*name)) {
        case Entered::Yes:
          return true;
        case Entered::Loop:
          continue;
        case Entered::Failed: {
          const int e = errno;
          // When the current folder itself is gone, so are its other pending names.
          if (levels_.back().fd < 0) drop_pending();
          missed(e);
          continue;
        }
      }
    }
    if (depth() == 0) return false;
    leave();
  }
}

bool list_folder(int dir_fd, const std::function<bool(std::string_view, unsigned char)>& each) {
  if (::lseek(dir_fd, 0, SEEK_SET) < 0) return false;
  alignas(dirent64) char buf[32 * 1024];
  for (;;) {
    const ssize_t n = ::getdents64(dir_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t at = 0; at < n;) {
      const auto* d = reinterpret_cast<const dirent64*>(buf + at);
      at += d->d_reclen;
      const std::string_view name(d->d_name);
      if (name == "." || name == "..") continue;
      if (!each(name, d->d_type)) return true;
    }
  }
}

bool folder_lies_in(int dir_fd, FolderId folder) {
  int fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return false;
  for (;;) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) break;
    if (folder_id(st) == folder) {
      ::close(fd);
      return true;
    }
    const int up = openat_retrying(fd, "..", kFolderFlags);
    struct stat above {};
    if (up < 0 || ::fstat(up, &above) != 0 || folder_id(above) == folder_id(st)) {
      if (up >= 0) ::close(up);
      break;  // the root of this namespace
    }
    ::close(fd);
    fd = up;
  }
  ::close(fd);
  return false;
}

}  // namespace orlim

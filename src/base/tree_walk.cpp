/*
 * Walks a folder tree through open descriptors, closing some of them again on deep paths.
 * FolderStack is the chain from the start to the current folder: each level records a name and an
 * identity, so a descriptor given up can be reopened by name and checked. TreeWalk sits on top and
 * answers one event per call of next(); its per-level lists of pending items must grow and shrink
 * together with the stack. Listing one folder and testing whether one lies in another work on a
 * plain descriptor.
 */
#include "base/tree_walk.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/path_text.hpp"

namespace orlim {

namespace {

// O_DIRECTORY makes the open fail with ENOTDIR on anything but a folder; enter() relies on that to
// notice a possible link.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr size_t kListingBytes = 32 * 1024;

// The folder open at fd, when it is still the one recorded; otherwise none, with errno
// ESTALE: the folder entered on the way down is not there any more.
UniqueFd checked(UniqueFd fd, FolderId want) {
  if (!fd.valid()) return fd;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || folder_id(st) != want) {
    fd.reset();
    errno = ESTALE;
  }
  return fd;
}

int follow_flags(FollowLinks follow) { return kFolderFlags | (follow == FollowLinks::Yes ? 0 : O_NOFOLLOW); }

}  // namespace

// --- FolderStack

std::optional<FolderStack> FolderStack::start(UniqueFd fd, std::string name, FollowLinks follow, size_t max_open) {
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return std::nullopt;
  FolderStack stack(follow, max_open);
  stack.on_path_.insert(folder_id(st));
  stack.levels_.push_back(Level{std::move(name), folder_id(st), std::move(fd), false});
  // The start counts as held and is never given up, since make_room() begins at level 1; fd()
  // relies on it to have a place to come down from.
  stack.held_ = 1;
  return stack;
}

std::optional<FolderStack> FolderStack::open(const std::string& root, FollowLinks follow, size_t max_open) {
  if (holds_nul(root)) {
    errno = EINVAL;
    return std::nullopt;
  }
  // Opened without O_NOFOLLOW: a root that is itself a link is followed whatever `follow` says,
  // unlike in open_at().
  return start(UniqueFd(openat_long(AT_FDCWD, root, kFolderFlags)), root, follow, max_open);
}

std::optional<FolderStack> FolderStack::open_at(int dir_fd, const std::string& name, FollowLinks follow,
                                                size_t max_open) {
  if (holds_nul(name)) {
    errno = EINVAL;
    return std::nullopt;
  }
  return start(UniqueFd(openat_retrying(dir_fd, name.c_str(), follow_flags(follow))), name, follow, max_open);
}

// At the cap, gives up the shallowest held folder between the start and `below`, both excluded.
// With a cap of 4 and levels 0 to 3 held, entering one more closes level 1. When nothing in the
// range is held, nothing is closed and the count may pass the cap.
void FolderStack::make_room(size_t below) {
  if (held_ < max_open_) return;
  for (size_t i = 1; i < below && i < levels_.size(); ++i) {
    if (levels_[i].fd.valid()) {
      levels_[i].fd.reset();
      --held_;
      return;
    }
  }
}

void FolderStack::hold(Level& level, UniqueFd fd) {
  level.fd = std::move(fd);
  ++held_;
}

// The descriptor stays the stack's own: callers must not close it or keep it across enter() or
// leave(). Answers -1 with errno set when the way down cannot be reopened.
int FolderStack::fd() {
  const size_t last = levels_.size() - 1;
  if (levels_[last].fd.valid()) return levels_[last].fd.get();
  // Down by the recorded names from the deepest folder still held; the start is always.
  size_t from = last;
  while (!levels_[from].fd.valid()) --from;
  for (size_t i = from + 1; i <= last; ++i) {
    // Level i - 1 is about to be opened from, so it must lie outside the range that may be closed.
    make_room(i - 1);
    UniqueFd fd = checked(UniqueFd(openat_retrying(levels_[i - 1].fd.get(), levels_[i].name.c_str(), follow_flags(follow_))),
                          levels_[i].id);
    if (!fd.valid()) return -1;
    hold(levels_[i], std::move(fd));
  }
  return levels_[last].fd.get();
}

FolderStack::Entered FolderStack::enter(std::string_view name) {
  const int parent = fd();
  if (parent < 0) return Entered::Failed;
  if (name.find('\0') != std::string_view::npos) {
    errno = EINVAL;
    return Entered::Failed;
  }
  std::string child_name(name);
  // The range ends before the last level, so `parent` stays open for the calls below.
  make_room(levels_.size() - 1);
  // Opened without following, it is the very folder at that name; only what fails so
  // can be a link, followed when the stack follows links.
  bool linked = levels_.back().linked;
  UniqueFd child(openat_retrying(parent, child_name.c_str(), kFolderFlags | O_NOFOLLOW));
  if (!child.valid() && follow_ == FollowLinks::Yes && (errno == ENOTDIR || errno == ELOOP)) {
    child = UniqueFd(openat_retrying(parent, child_name.c_str(), kFolderFlags));
    linked = true;
  }
  if (!child.valid()) return Entered::Failed;
  struct stat st {};
  if (::fstat(child.get(), &st) != 0) return Entered::Failed;
  // Only folders on the current path count, so the same folder met again in another branch is no
  // loop. Nothing has been pushed yet, so after Loop or Failed the caller must not call leave().
  if (on_path(folder_id(st))) return Entered::Loop;
  on_path_.insert(folder_id(st));
  // `linked` began as the parent's value, so it holds for the whole subtree below a followed link.
  levels_.push_back(Level{std::move(child_name), folder_id(st), {}, linked});
  hold(levels_.back(), std::move(child));
  return Entered::Yes;
}

void FolderStack::leave() {
  if (levels_.size() < 2) return;
  Level& child = levels_.back();
  Level& parent = levels_[levels_.size() - 2];
  if (!parent.fd.valid() && child.fd.valid()) {
    // ".." is the folder it was entered from unless something moved it or a link was
    // followed into it; the check tells, and fd() then goes down by the names.
    make_room(levels_.size() - 2);
    UniqueFd up = checked(UniqueFd(openat_retrying(child.fd.get(), "..", kFolderFlags | O_NOFOLLOW)), parent.id);
    if (up.valid()) hold(parent, std::move(up));
  }
  // pop_back() closes the descriptor, so the count has to drop here.
  if (child.fd.valid()) --held_;
  on_path_.erase(child.id);
  levels_.pop_back();
}

std::string FolderStack::path_of(std::string_view name) const {
  size_t size = name.size() + 1;
  for (const auto& level : levels_) size += level.name.size() + 1;
  std::string out;
  out.reserve(size);
  const auto add = [&](std::string_view part) {
    // Keeps a start of "/" from doubling the slash: "/" and "etc" give "/etc", "/a" and "b" give
    // "/a/b".
    if (!out.empty() && out.back() != '/') out += '/';
    out += part;
  };
  out = levels_.front().name;
  for (size_t i = 1; i < levels_.size(); ++i) add(levels_[i].name);
  if (!name.empty()) add(name);
  return out;
}

// --- TreeWalk

std::optional<TreeWalk> TreeWalk::open(const std::string& root, const WalkOptions& options) {
  auto stack = FolderStack::open(root, options.follow, options.max_open);
  if (!stack) return std::nullopt;
  TreeWalk walk(std::move(*stack), options);
  walk.levels_.emplace_back();
  // PreOrder reads a folder whole before its first event. The other order answers items straight
  // from the kernel's buffer and keeps only the subfolders for later.
  if (options.order == WalkOrder::PreOrder) {
    if (!walk.read_all(walk.levels_.back())) return std::nullopt;
  } else {
    walk.listing_.buf = std::make_unique<char[]>(kListingBytes);
    walk.listing_.reading = true;
  }
  return walk;
}

// The type from the listing settles most cases; a stat is made only when it is unknown or is a
// link to be followed. A failed stat counts as no folder.
bool TreeWalk::is_folder(int dir, const char* name, unsigned char type) const {
  const bool follow = options_.follow == FollowLinks::Yes;
  if (type == DT_DIR) return true;
  if (type != DT_UNKNOWN && !(type == DT_LNK && follow)) return false;
  struct stat st {};
  return ::fstatat(dir, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool TreeWalk::read_all(Level& into) {
  const int dir = stack_.fd();
  if (dir < 0) return false;
  const bool read = list_folder(dir, [&](std::string_view name, unsigned char type) {
    into.push_back(Pending{std::string(name), type});
    return true;
  });
  // next() takes items from the back, so a, b, c is kept as c, b, a and comes out in listing
  // order.
  std::reverse(into.begin(), into.end());
  return read;
}

WalkEntry TreeWalk::descend(std::string name) {
  // The entry's name points into current_, or into the listing buffer for items read straight from
  // it, so it holds only until the next call of next().
  current_ = std::move(name);
  switch (stack_.enter(current_)) {
    case FolderStack::Entered::Yes:
      break;
    case FolderStack::Entered::Loop:
      return WalkEntry{.event = WalkEvent::Loop, .name = current_};
    case FolderStack::Entered::Failed:
      return WalkEntry{.event = WalkEvent::Unreadable, .name = current_, .error = errno};
  }
  // Only folders reached through a link are recorded. The first arrival inserts the identity; a
  // later one finds it there and steps back out. levels_ has not grown yet, so only the stack is
  // undone.
  if (options_.linked_folders_once && stack_.linked() && !linked_seen_.insert(stack_.id()).second) {
    stack_.leave();
    return WalkEntry{.event = WalkEvent::Seen, .name = current_};
  }
  levels_.emplace_back();
  if (options_.order == WalkOrder::PreOrder) {
    if (!read_all(levels_.back())) {
      // Saved first, because leave() may make system calls that change errno.
      const int e = errno;
      levels_.pop_back();
      stack_.leave();
      return WalkEntry{.event = WalkEvent::Unreadable, .name = current_, .error = e};
    }
  } else {
    // Size 0 marks a fresh listing, which next_listed() starts with a rewind. One buffer serves
    // all depths, because a folder is listed to its end before a subfolder is entered.
    listing_.size = listing_.at = 0;
    listing_.reading = true;
  }
  return WalkEntry{.event = WalkEvent::Entered, .name = current_};
}

WalkEntry TreeWalk::leave() {
  // Copied first, since leave() drops the level that holds the name.
  current_ = stack_.name();
  stack_.leave();
  levels_.pop_back();
  return WalkEntry{.event = WalkEvent::Left, .name = current_};
}

// No entry means that the listing has ended and next() should turn to the pending folders. A
// failure ends the listing too, but the subfolders found so far stay pending.
std::optional<WalkEntry> TreeWalk::next_listed() {
  const int dir = stack_.fd();
  const auto unreadable = [&](int e) {
    listing_.reading = false;
    current_ = stack_.name();
    return WalkEntry{.event = WalkEvent::Unreadable, .name = current_, .error = e};
  };
  if (dir < 0) return unreadable(errno);
  for (;;) {
    if (listing_.at >= listing_.size) {
      if (listing_.size == 0 && ::lseek(dir, 0, SEEK_SET) < 0) return unreadable(errno);
      ssize_t n;
      do n = ::getdents64(dir, listing_.buf.get(), kListingBytes);
      while (n < 0 && errno == EINTR);
      if (n < 0) return unreadable(errno);
      if (n == 0) {
        listing_.reading = false;
        return std::nullopt;
      }
      listing_.size = static_cast<size_t>(n);
      listing_.at = 0;
    }
    const auto* d = reinterpret_cast<const dirent64*>(listing_.buf.get() + listing_.at);
    // Moved on before the entry is answered, so that the next call starts behind it; records
    // differ in length.
    listing_.at += d->d_reclen;
    const std::string_view name(d->d_name);
    if (name == "." || name == "..") continue;
    const bool folder = is_folder(dir, d->d_name, d->d_type);
    // Answered as an item now and entered later. next() takes from the back, so the subfolder
    // listed last is entered first.
    if (folder) levels_.back().push_back(Pending{std::string(name), d->d_type});
    return WalkEntry{.event = WalkEvent::Item, .name = name, .type = d->d_type, .folder = folder, .dir = dir};
  }
}

// A running listing goes first, then the pending items of the deepest level, then the Left event
// of that level. The start itself gives neither Entered nor Left; the walk ends when its list is
// empty.
std::optional<WalkEntry> TreeWalk::next() {
  for (;;) {
    if (listing_.reading) {
      if (auto entry = next_listed()) return entry;
      continue;
    }
    Level& level = levels_.back();
    if (!level.empty()) {
      const int dir = stack_.fd();
      if (dir < 0) {  // the folder is gone, or another stands at its place: so is the rest of it
        const int e = errno;
        // Emptied so that the next call leaves this level; otherwise each call would answer the
        // same failure again.
        level.clear();
        current_ = stack_.name();
        return WalkEntry{.event = WalkEvent::Unreadable, .name = current_, .error = e};
      }
      Pending item = std::move(level.back());
      level.pop_back();
      // In the other order only folders were queued, so no check is needed there.
      if (options_.order == WalkOrder::PreOrder && !is_folder(dir, item.name.c_str(), item.type)) {
        current_ = std::move(item.name);
        return WalkEntry{.event = WalkEvent::Item, .name = current_, .type = item.type, .dir = dir};
      }
      return descend(std::move(item.name));
    }
    if (depth() == 0) return std::nullopt;
    return leave();
  }
}

// --- one folder, and folders by identity

bool list_folder(int dir_fd, const std::function<bool(std::string_view, unsigned char)>& each) {
  // The descriptor may have been read before, so it is rewound. False means that a system call
  // failed, perhaps after `each` has seen some names; a stop asked for by `each` answers true.
  if (::lseek(dir_fd, 0, SEEK_SET) < 0) return false;
  // The records are read in place, so the buffer needs their alignment.
  alignas(dirent64) char buf[kListingBytes];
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

// Climbs by ".." until it meets `folder` or reaches the root, where ".." leads back to the same
// folder. A folder counts as lying in itself. A failure answers false as well, so the caller
// cannot tell it from a plain no.
bool folder_lies_in(int dir_fd, FolderId folder) {
  // A duplicate, because UniqueFd closes what it holds and dir_fd stays the caller's.
  UniqueFd fd(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
  if (!fd.valid()) return false;
  for (;;) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return false;
    if (folder_id(st) == folder) return true;
    UniqueFd up(openat_retrying(fd.get(), "..", kFolderFlags));
    struct stat above {};
    if (!up.valid() || ::fstat(up.get(), &above) != 0 || folder_id(above) == folder_id(st)) return false;
    fd = std::move(up);
  }
}

}  // namespace orlim

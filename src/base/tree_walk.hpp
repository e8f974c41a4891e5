// The one walker of folder trees. It reaches every folder relative to a descriptor
// (openat), so no path length limits it, and it holds only a few descriptors however
// deep the tree: going deeper lets go of the shallowest folder it holds (never the
// start), and coming back re-opens it through ".." or by its names from a folder still
// held, each time checked against the (device, inode) recorded on the way down. Its
// memory is the names of the current path and of the items still pending at each of
// its levels; a path text is built only when a caller asks for one.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orlim {

struct FolderId {
  dev_t dev = 0;
  ino_t ino = 0;
  friend auto operator<=>(const FolderId&, const FolderId&) = default;
};

inline FolderId folder_id(const struct stat& st) { return FolderId{st.st_dev, st.st_ino}; }

// Calls each(name, d_type) for the items of the folder open at dir_fd in listing order,
// "." and ".." left out, until it answers false. It reads from dir_fd itself, from its
// start, so a listing costs no descriptor of its own. The name is NUL-terminated and
// valid during the call. Fails with errno set; the items before the failure were given.
bool list_folder(int dir_fd, const std::function<bool(std::string_view name, unsigned char type)>& each);

enum class FollowLinks { No, Yes };

class TreeWalk {
 public:
  static constexpr size_t kMaxOpen = 12;

  // The start folder: `root` as given, a link there followed. None with errno set when
  // it cannot be opened as a folder (EINVAL for a text holding NUL).
  static std::optional<TreeWalk> open(const std::string& root, FollowLinks follow, size_t max_open = kMaxOpen);
  // The start folder `name` inside the open folder dir_fd, a link there followed only
  // when `follow` says so.
  static std::optional<TreeWalk> open_at(int dir_fd, const std::string& name, FollowLinks follow,
                                         size_t max_open = kMaxOpen);

  TreeWalk(TreeWalk&& other) noexcept;
  TreeWalk& operator=(TreeWalk&&) = delete;
  TreeWalk(const TreeWalk&) = delete;
  TreeWalk& operator=(const TreeWalk&) = delete;
  ~TreeWalk();

  size_t depth() const { return levels_.size() - 1; }
  FolderId id() const { return levels_.back().id; }
  bool on_path(FolderId id) const { return on_path_.count(id) != 0; }

  // The current folder's descriptor, re-opened when it was let go; -1 with errno set
  // when it can no longer be reached, ESTALE when another folder stands at its place.
  int fd();

  enum class Entered { Yes, Loop, Failed };
  // Makes the folder `name` inside the current one current. Loop: it is the current
  // folder or one of its ancestors (by device and inode). Failed: errno says why; ENOTDIR
  // for what is no folder, a link too when links are not followed.
  Entered enter(const std::string& name);
  // Back to the parent; does nothing at the start folder.
  void leave();

  // Pending names of the current folder, taken last put first.
  void pend(std::string name) { levels_.back().pending.push_back(std::move(name)); }
  std::optional<std::string> take_pending();
  // Forgets the current folder's pending names (a folder that can no longer be reached).
  void drop_pending() { levels_.back().pending.clear(); }

  // Calls each(name, d_type) for the current folder's items in listing order, "." and
  // ".." left out, until it answers false. The name is NUL-terminated and valid during
  // the call. Fails with errno set; the items before the failure were given.
  bool list(const std::function<bool(std::string_view name, unsigned char type)>& each);
  // All the current folder's items as pending names, so that take_pending gives them
  // in listing order.
  bool pend_listing();

  // The start text joined with the names down to the current folder, then `name`
  // ('/' between unless the text before ends in one; none when name is empty).
  std::string path_of(std::string_view name = {}) const;

  // Descends to the next pending folder of a walk that pends only folders: last put
  // first, leaving folders whose names are all taken; false when none is left. A folder
  // that cannot be entered, or a current folder that can no longer be reached, is
  // reported to `missed` with its errno (then its pending names are gone); a loop is
  // not entered and not reported.
  bool next_folder(const std::function<void(int error)>& missed);

 private:
  struct Level {
    std::string name;  // inside the parent; the start text at level 0
    FolderId id;
    int fd = -1;
    std::vector<std::string> pending;
  };
  TreeWalk(FollowLinks follow, size_t max_open) : follow_(follow), max_open_(max_open < 3 ? 3 : max_open) {}
  int open_flags() const;
  // Lets go of the shallowest held folder below `below` (never the start) when the
  // walk holds max_open_ descriptors.
  void make_room(size_t below);
  static std::optional<TreeWalk> start(int fd, std::string name, FollowLinks follow, size_t max_open);

  std::vector<Level> levels_;
  std::set<FolderId> on_path_;
  size_t held_ = 0;
  FollowLinks follow_;
  size_t max_open_;
};

// Whether the folder open at dir_fd is `folder` or lies inside it, going up by ".."
// (which crosses mount points, so a bind-mounted view of `folder` is seen).
bool folder_lies_in(int dir_fd, FolderId folder);

}  // namespace orlim

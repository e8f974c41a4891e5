// The one walker of folder trees, a cursor in the manner of fts: each call gives the
// next entry with its kind. It reaches every folder relative to a descriptor (openat),
// so no path length limits it, and it holds only a few descriptors however deep the
// tree: going deeper lets go of the shallowest folder it holds (never the start), and
// coming back re-opens it through ".." or by its names from a folder still held, each
// time checked against the (device, inode) recorded on the way down. Its memory is the
// names of the current path and of the items still pending at each of its levels; a
// path text is built only when a caller asks for one.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.hpp"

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

// A path of folders from a start folder down, each held by descriptor while there is
// room and re-opened by its name (checked by device and inode) when it is needed again.
class FolderStack {
 public:
  static constexpr size_t kMaxOpen = 12;

  // The start folder: `root` as given, a link there followed. None with errno set when
  // it cannot be opened as a folder (EINVAL for a text holding NUL).
  static std::optional<FolderStack> open(const std::string& root, FollowLinks follow, size_t max_open = kMaxOpen);
  // The start folder `name` inside the open folder dir_fd, a link there followed only
  // when `follow` says so.
  static std::optional<FolderStack> open_at(int dir_fd, const std::string& name, FollowLinks follow,
                                            size_t max_open = kMaxOpen);

  size_t depth() const { return levels_.size() - 1; }
  FolderId id() const { return levels_.back().id; }
  bool on_path(FolderId id) const { return on_path_.count(id) != 0; }
  // Whether a link was followed on the way from the start to the current folder.
  bool linked() const { return levels_.back().linked; }
  // The current folder's name inside its parent; the start text at the start.
  const std::string& name() const { return levels_.back().name; }

  // The current folder's descriptor, re-opened when it was let go; -1 with errno set
  // when it can no longer be reached, ESTALE when another folder stands at its place.
  int fd();

  enum class Entered { Yes, Loop, Failed };
  // Makes the folder `name` inside the current one current. Loop: it is the current
  // folder or one of its ancestors (by device and inode). Failed: errno says why; ENOTDIR
  // for what is no folder, a link too when links are not followed.
  Entered enter(std::string_view name);
  // Back to the parent; does nothing at the start folder.
  void leave();

  // The start text joined with the names down to the current folder, then `name`
  // ('/' between unless the text before ends in one; none when name is empty).
  std::string path_of(std::string_view name = {}) const;

 private:
  struct Level {
    std::string name;
    FolderId id;
    UniqueFd fd;
    bool linked = false;
  };
  FolderStack(FollowLinks follow, size_t max_open) : follow_(follow), max_open_(max_open < 3 ? 3 : max_open) {}
  static std::optional<FolderStack> start(UniqueFd fd, std::string name, FollowLinks follow, size_t max_open);
  // Lets go of the shallowest held folder below `below` (never the start) when the
  // stack holds max_open_ descriptors.
  void make_room(size_t below);
  void hold(Level& level, UniqueFd fd);

  std::vector<Level> levels_;
  std::set<FolderId> on_path_;
  size_t held_ = 0;
  FollowLinks follow_;
  size_t max_open_;
};

enum class WalkOrder {
  // A folder's items are all given before any of its subfolders is entered; of those,
  // the one listed last is walked first.
  ItemsFirst,
  // Each subfolder is walked whole where the listing names it.
  PreOrder,
};

struct WalkOptions {
  FollowLinks follow = FollowLinks::No;  // below the start; a link at the start is followed
  WalkOrder order = WalkOrder::ItemsFirst;
  // A folder reached through a link (the link itself, or one further up its way) is
  // entered only the first time: links may fan out to the same folders without a loop.
  bool linked_folders_once = false;
  size_t max_open = FolderStack::kMaxOpen;
};

enum class WalkEvent {
  Item,        // a listing item; in pre-order, folders come as Entered instead
  Entered,     // the folder `name` is now current
  Left,        // back from the folder `name`
  Loop,        // the folder `name` is one the walk stands in; not entered
  Seen,        // reached through a link again (linked_folders_once); not entered
  Unreadable,  // the folder `name` could not be entered, or not read to its end: `error`
};

struct WalkEntry {
  WalkEvent event;
  std::string_view name;            // NUL-terminated; valid until the next call
  unsigned char type = DT_UNKNOWN;  // Item: the type the listing gives
  bool folder = false;              // Item: the walk takes it for a folder and will enter it
  int dir = -1;                     // Item: the open folder that holds it
  int error = 0;                    // Unreadable: errno
};

class TreeWalk {
 public:
  static constexpr size_t kMaxOpen = FolderStack::kMaxOpen;

  // The walk of the tree below `root` (a link there followed). None with errno set when
  // root cannot be opened as a folder, or, in pre-order, not listed.
  static std::optional<TreeWalk> open(const std::string& root, const WalkOptions& options = {});

  // The next entry; none when the walk is over.
  std::optional<WalkEntry> next();

  size_t depth() const { return stack_.depth(); }
  // The current folder's identity.
  FolderId id() const { return stack_.id(); }
  // The path text of `name` inside the current folder (of the current folder itself
  // when empty), as FolderStack::path_of.
  std::string path_of(std::string_view name = {}) const { return stack_.path_of(name); }

 private:
  struct Pending {
    std::string name;
    unsigned char type;
  };
  // What a folder of the walk still holds: its subfolders to enter (items first), or
  // all its items not given yet (pre-order), the next one last.
  using Level = std::vector<Pending>;
  // The current folder's listing while it is read item by item (items first).
  struct Listing {
    std::unique_ptr<char[]> buf;
    size_t size = 0, at = 0;
    bool reading = false;
  };

  TreeWalk(FolderStack stack, const WalkOptions& options) : stack_(std::move(stack)), options_(options) {}
  bool is_folder(int dir, const char* name, unsigned char type) const;
  // Enters `name` and gives its event; in pre-order its listing is read whole first.
  WalkEntry descend(std::string name);
  bool read_all(Level& into);
  WalkEntry leave();
  std::optional<WalkEntry> next_listed();

  FolderStack stack_;
  WalkOptions options_;
  std::vector<Level> levels_;
  Listing listing_;
  std::set<FolderId> linked_seen_;
  std::string current_;  // the name the last entry gives, when the listing does not hold it
};

// Whether the folder open at dir_fd is `folder` or lies inside it, going up by ".."
// (which crosses mount points, so a bind-mounted view of `folder` is seen).
bool folder_lies_in(int dir_fd, FolderId folder);

}  // namespace orlim

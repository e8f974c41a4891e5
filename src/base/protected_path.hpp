// Reaching a path that was named earlier, when folders on it may belong to other accounts:
// one component at a time by descriptor, and a symbolic link is followed only when it
// belongs to the effective user or to root. This is the kernel's protected_symlinks rule
// for every folder, not only the sticky ones: no other account can point the path
// anywhere with a link, while the user's own links, a folder made again and a disk
// mounted again lead where the path says. No PATH_MAX limit.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace orlim {

// As the kernel bounds the links of one lookup.
inline constexpr int kMaxLinksFollowed = 40;

struct ReachedName {
  UniqueFd folder;   // O_PATH, the folder that holds `name`
  std::string name;  // one component, "." when the path names a folder itself
};

// Walks `path` from at_fd (AT_FDCWD allowed) for a relative path, from "/" for an absolute
// one, and answers where its last component lives, whether or not it exists. A link on
// the way, the last component included, is followed under the rule above; so is every
// link along its target (absolute targets restart at "/", relative ones at the link's
// folder), and ".." goes up from the folder reached so far. Errors: "Permission denied
// (os error 13)" for another account's link, "Too many levels of symbolic links (os
// error 40)" past kMaxLinksFollowed, and the kernel's own for a missing or non-folder
// component on the way. The caller opens `name` in `folder` with O_NOFOLLOW, so a link
// put there after this answer is not followed either.
Result<ReachedName> reach_protected(int at_fd, std::string_view path);

}  // namespace orlim

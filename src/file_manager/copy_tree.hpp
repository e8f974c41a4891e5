// Folders named by path texts and opened once, names beside existing items, and the
// copy of a file or a tree.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace orlim::fm {

// A folder named by a path text, opened component by component as the kernel would
// resolve it (links followed, ".." from the folder reached), so no path length limits
// it: the deepest part of it that exists, and the names below that do not exist yet.
// Whatever the text names later, the work stays in the folders opened here.
class FolderPath {
 public:
  // Fails with the system's text when a component other than a missing one cannot be
  // opened as a folder (a file on the way: error 20); EINVAL for a text holding NUL.
  static Result<FolderPath> open(const std::string& text);

  bool exists() const { return missing_.empty(); }
  // The deepest folder of the text that exists.
  int deepest() const { return fd_.get(); }
  // The folder itself; when it is missing, made with its missing parents (mode 0777,
  // the umask applies) if `make`, else error 2.
  Result<int> folder(bool make);

 private:
  UniqueFd fd_;
  std::vector<std::string> missing_;  // below fd_, outermost first
};

// A name where nothing exists yet inside the open folder dir (links followed): `name`
// itself, or "<stem> (<n>)<ext>" for n = 2 … 9999; `name` again when every one is taken.
std::string unique_name_at(int dir, const std::string& name);
// The same for a path text: `path` itself, or the path with its numbered name.
std::string unique_copy_name(const std::string& path);

// Copies source (links followed at every level) as `target_name` into dest, which must
// not hold that name: a folder source makes dest with its missing parents first, a file
// source needs dest to exist (else error 2), and the source is opened before anything
// is made. The target is created exclusively, so nothing is ever overwritten or merged
// into. Files are written at 0600 and get the source's permission bits at the end. A
// source folder that is the folder copied into, or one this copy made, answers
// `into_itself`.
Result<void> copy_recursive(const std::string& source, FolderPath& dest, const std::string& target_name,
                            const std::string& into_itself = "cannot copy a folder into itself");

}  // namespace orlim::fm

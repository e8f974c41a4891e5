// Names beside existing items, folder creation and the copy of a file or a tree.
#pragma once

#include <string>

#include "base/result.hpp"

namespace orlim::fm {

// A path where nothing exists yet (links followed): `path` itself, or its name as
// "<stem> (<n>)<ext>" for n = 2 … 9999; `path` again when every one is taken.
std::string unique_copy_name(const std::string& path);

// mkdir -p with mode 0777 (the umask applies); an existing folder is no error.
Result<void> create_dir_all(const std::string& path);

// Copies source (links followed at every level) to target, which must not exist: its
// missing parents are created, the target itself exclusively, so nothing is ever
// overwritten or merged into. Files are written at 0600 and get the source's
// permission bits at the end. A source folder that is the folder copied into, or one
// this copy made, answers `into_itself`; a parent that is no folder answers ENOTDIR.
Result<void> copy_recursive(const std::string& source, const std::string& target,
                            const std::string& into_itself = "cannot copy a folder into itself");

}  // namespace orlim::fm

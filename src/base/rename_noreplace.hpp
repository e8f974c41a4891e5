// A rename that never replaces what stands at the destination, relative to open folders.
#pragma once

namespace orlim {

using RenameAt2 = int (*)(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags);

// 0, or the errno of the failure; EEXIST when anything (a dangling link too) stands at
// `to`. Where the file system refuses RENAME_NOREPLACE (NFS, some FUSE file systems), a
// look at `to` comes first and a plain rename follows; a small window remains there.
// `rename2` is the system's renameat2 except in tests.
int rename_noreplace_at(int from_dir, const char* from, int to_dir, const char* to, RenameAt2 rename2 = nullptr);

}  // namespace orlim

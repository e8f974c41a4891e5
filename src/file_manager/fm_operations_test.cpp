/*
 * Runs the create, rename, copy, move, trash and open operations on real files and checks both the
 * answer and what is left on disk, above all that a refused operation changes nothing it should
 * not. error_of() turns a result into text, so an unexpected success shows up in the comparison.
 * Trashed items go to a private home set up before main and shared by the tests, or to the trash
 * of the mounted file system they lie on. Tests that mount something run their body in a child
 * process and bring the outcome back as one text, which the parent then compares.
 */
#include "file_manager/fm_operations.hpp"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "base/process.hpp"
#include "file_manager/copy_tree.hpp"
#include "file_manager/tests/fixture.hpp"

namespace orlim::fm {
namespace {

using nlohmann::json;
using testing::Scratch;

// GLib reads HOME and XDG_DATA_HOME once, at its first use: they are set before main.
struct TrashHome {
  // The home member is built before this body runs, so its path is ready to use. The last argument
  // 1 overwrites values inherited from the user's session, which keeps test items out of the real
  // trash.
  TrashHome() {
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", home.sub("data").c_str(), 1);
    ::setenv("GIO_USE_VFS", "local", 1);  // no desktop daemons in tests
  }
  // A trash folder keeps the items under files and, for each, a .trashinfo text of the same name
  // under info.
  std::string trash_files() const { return home.sub("data/Trash/files"); }
  std::string trash_info() const { return home.sub("data/Trash/info"); }
  ::orlim::testing::ScratchDir home{"orlim-fm-home"};
};
// Being a namespace-scope object, it is constructed before main starts and thus before a test can
// reach GLib. One trash serves the whole run, so a test that checks for a name in it depends on no
// earlier test having trashed that name.
const TrashHome trash_home;

// lstat does not follow links, so a broken link counts as existing. Tests that look for a leftover
// of any kind need this.
bool exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Follows links and keeps the set-id and sticky bits along with the permissions, so a copied
// set-id bit would be seen. A failed stat is reported and gives 0.
mode_t mode_of(const std::string& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

using ::orlim::testing::slurp;

// The mask can be read only by setting it, so it is replaced for a moment and put back at once.
mode_t current_umask() {
  const mode_t m = ::umask(022);
  ::umask(m);
  return m;
}

// The "(ok) " prefix keeps a success from being mistaken for an error text, and the dump shows
// what was answered instead.
std::string error_of(const Result<json>& r) { return r ? "(ok) " + r->dump() : r.error(); }

// The number goes before the last extension alone, so "backup.tar.gz" becomes "backup.tar (2).gz".
// A name with just a leading dot has no extension and gets the number at its end, while the final
// dot of "notes." is kept as an empty extension.
TEST(UniqueCopyName, NumberedNamesBesideTheItem) {
  Scratch s;
  struct Row {
    const char* existing;
    const char* wanted;
    const char* answer;
  };
  const Row rows[] = {
      {"backup.tar.gz", "backup.tar.gz", "backup.tar (2).gz"},
      {".bashrc", ".bashrc", ".bashrc (2)"},
      {"notes.", "notes.", "notes (2)."},
      {"New folder", "New folder", "New folder (2)"},
      {"report.pdf", "report.pdf", "report (2).pdf"},
      {nullptr, "free.txt", "free.txt"},
  };
  for (const auto& r : rows) {
    // The files of earlier rows stay in the folder, which is harmless because no two rows share a
    // name.
    if (r.existing) s.file(r.existing);
    EXPECT_EQ(unique_copy_name(s.at(r.wanted)), s.at(r.answer)) << r.wanted;
  }
  s.file("report (2).pdf");
  s.file("report (4).pdf");
  // With 2 and 4 taken, the first free number is 3: the search fills gaps rather than continuing
  // after the highest.
  EXPECT_EQ(unique_copy_name(s.at("report.pdf")), s.at("report (3).pdf"));
  // A trailing '/' names the same folder; the numbered name replaces its last component.
  s.dir("Albums");
  s.dir("Albums (2)");
  EXPECT_EQ(unique_copy_name(s.at("Albums/")), s.at("Albums (3)"));
}

TEST(FmNewFile, CreatesBesideWhatExists) {
  Scratch s;
  s.dir("x");
  EXPECT_EQ(*fm_new_file(s.at("x/new.txt")), (json{{"path", s.at("x/new.txt")}}));
  // The file is created with 0666 and the process's mask takes bits away; a mask of 022 leaves
  // 0644.
  EXPECT_EQ(mode_of(s.at("x/new.txt")), 0666 & ~current_umask());
  EXPECT_EQ(*fm_new_file(s.at("x/new.txt")), (json{{"path", s.at("x/new (2).txt")}}));
  EXPECT_EQ(*fm_new_file(s.at("x/new.txt")), (json{{"path", s.at("x/new (3).txt")}}));
  // Unlike fm_mkdir(), creating a file does not make the folders above it.
  EXPECT_EQ(error_of(fm_new_file(s.at("missing/new.txt"))), "No such file or directory (os error 2)");
  EXPECT_EQ(error_of(fm_new_file(s.at("x/a") + std::string("\0b", 2))), "Invalid argument (os error 22)");
  // The text before the NUL would have been a usable name. Its absence shows that the path was
  // refused before the system saw it cut short.
  EXPECT_FALSE(exists(s.at("x/a")));
}

// All three links point to the same missing target, so one look at that path at the end shows
// whether any operation wrote through a link.
TEST(FmOperations, BrokenLinkAtTheNameCreatesNothingAtItsTarget) {
  Scratch s;
  s.link(s.at("target"), "name");
  s.dir("into");
  s.link(s.at("target"), "into/name");
  s.file("src/name", "data");
  s.dir("src/folder");
  s.link(s.at("target"), "into/folder");
  EXPECT_EQ(error_of(fm_new_file(s.at("name"))), "File exists (os error 17)");
  // mkdirat answers EEXIST for the link. fm_mkdir() forgives that only when a folder is found
  // there, and following the broken link finds nothing, so the first error stands.
  EXPECT_EQ(error_of(fm_mkdir(s.at("name"))), "File exists (os error 17)");
  // The existence test follows links, so the broken link looks free; the exclusive
  // create refuses it instead of writing through it.
  EXPECT_EQ(error_of(fm_copy({s.at("src/name")}, s.at("into"))), "File exists (os error 17)");
  EXPECT_EQ(error_of(fm_copy({s.at("src/folder")}, s.at("into"))), "File exists (os error 17)");
  // The rename refuses to replace the link, so fm_move() falls back to copying, which fails on the
  // same link. It returns before the trash step, and that is why the source is still there below.
  EXPECT_EQ(error_of(fm_move({s.at("src/name")}, s.at("into"))), "File exists (os error 17)");
  EXPECT_FALSE(exists(s.at("target")));
  EXPECT_EQ(slurp(s.at("src/name")), "data");
  EXPECT_TRUE(std::filesystem::is_symlink(s.at("into/name")));
}

// Missing folders above the new one are made, under the same mask as the folder itself.
TEST(FmMkdir, ParentsAndCollisions) {
  Scratch s;
  EXPECT_EQ(*fm_mkdir(s.at("a/b/c")), (json{{"path", s.at("a/b/c")}}));
  EXPECT_TRUE(std::filesystem::is_directory(s.at("a/b/c")));
  EXPECT_EQ(mode_of(s.at("a/b")), (0777 & ~current_umask()));
  EXPECT_EQ(*fm_mkdir(s.at("a/b/c")), (json{{"path", s.at("a/b/c (2)")}}));
  s.file("plain");
  // A plain file occupies a name just as a folder does, so the new folder is numbered.
  EXPECT_EQ(*fm_mkdir(s.at("plain")), (json{{"path", s.at("plain (2)")}}));
  // A file in the middle of the path cannot become a folder, and it is not numbered or replaced:
  // the system's error is passed on.
  EXPECT_EQ(error_of(fm_mkdir(s.at("plain/sub"))), "Not a directory (os error 20)");
}

TEST(FmRename, Cases) {
  Scratch s;
  s.file("a.txt", "A");
  s.file("taken");
  s.link("nowhere", "broken");
  struct Row {
    const char* name;
    std::string answer;
  };
  // These rows all fail and change nothing, so they can share one folder. Renaming a.txt to its
  // own name is refused too, since the check finds the item itself. The broken link passes that
  // check and is stopped by the rename that does not replace, which is given the same message.
  const Row rows[] = {
      {"", "invalid name"},
      {"a/b", "invalid name"},
      {"taken", "a file with this name already exists"},
      {"a.txt", "a file with this name already exists"},
      {"broken", "a file with this name already exists"},
  };
  for (const auto& r : rows) EXPECT_EQ(error_of(fm_rename(s.at("a.txt"), r.name)), r.answer) << r.name;
  // readlink returns the length of the link's text, 7 for "nowhere". Had the rename replaced the
  // link with a.txt, the call would give -1.
  EXPECT_EQ(::readlink(s.at("broken").c_str(), std::array<char, 16>{}.data(), 16), 7);  // the link is untouched
  EXPECT_EQ(slurp(s.at("a.txt")), "A");
  EXPECT_EQ(*fm_rename(s.at("a.txt"), "b.txt"), (json{{"path", s.at("b.txt")}}));
  EXPECT_EQ(slurp(s.at("b.txt")), "A");
  EXPECT_EQ(error_of(fm_rename(s.at("gone"), "c")), "No such file or directory (os error 2)");
  EXPECT_EQ(error_of(fm_rename(s.at("b.txt"), std::string("c\0", 2))), "Invalid argument (os error 22)");
  ::chmod(s.root().c_str(), 0555);
  // A rename needs write permission on the folder, not on the file. Root would pass over the mode
  // 0555, so the call is made without privileges.
  EXPECT_EQ(testing::unprivileged([&] { return error_of(fm_rename(s.at("b.txt"), "c.txt")); }),
            "Permission denied (os error 13)");
}

TEST(FmCopy, IntoItself) {
  Scratch s;
  s.dir("docs/old");
  s.file("docs/f", "x");
  s.link("docs/old", "link-into-docs");
  s.link("docs", "docs-link");
  struct Row {
    const char* why;
    std::string source, dest;
  };
  // The first four rows can be told from the texts by comparing components. The others need the
  // device and inode of the folders: a link hides the relation, and for a folder yet to be made
  // the deepest one that exists is examined, here docs/old.
  const Row rows[] = {
      {"by text", s.at("docs"), s.at("docs/old")},
      {"the folder itself", s.at("docs"), s.at("docs/")},
      {"by text with dots and slashes", s.at("docs"), s.at("docs//./old")},
      {"a file as its own folder", s.at("docs/f"), s.at("docs/f/x")},
      {"through a linked destination", s.at("docs"), s.at("link-into-docs")},
      {"through a linked source", s.at("docs-link"), s.at("docs/old")},
      {"a destination yet to be made", s.at("docs"), s.at("docs/old/new/deeper")},
      {"'..' in the part yet to be made", s.at("docs"), s.at("new/../docs/old")},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(error_of(fm_copy({r.source}, r.dest)), "cannot copy a folder into itself") << r.why;
  }
  EXPECT_FALSE(exists(s.at("docs/old/docs")));
  // The refusal must come before the folders of the destination are made, or a rejected copy would
  // leave new/deeper behind.
  EXPECT_FALSE(exists(s.at("docs/old/new")));
  // "/" and a path ending in ".." have no name to take in the destination. That is tested before
  // the paths are compared, so the message speaks of the source and not of copying into itself.
  EXPECT_EQ(error_of(fm_copy({"/"}, s.root())), "bad source");
  EXPECT_EQ(error_of(fm_copy({s.at("docs/..")}, s.root())), "bad source");
}

// The destination is an existing file, so there is no folder to put anything in. The file must be
// neither replaced nor shortened.
TEST(FmCopy, IntoARegularFile) {
  Scratch s;
  s.file("plain", "keep");
  s.file("item", "data");
  s.file("tree/inner", "x");
  struct Row {
    const char* why;
    std::function<Result<json>()> call;
  };
  // Each call is wrapped in a lambda so that it runs in the loop below, not while the table is
  // being built.
  const Row rows[] = {
      {"copy of a file", [&] { return fm_copy({s.at("item")}, s.at("plain")); }},
      {"copy of a folder", [&] { return fm_copy({s.at("tree")}, s.at("plain")); }},
      {"move, by copying", [&] { return fm_move({s.at("item")}, s.at("plain")); }},
  };
  for (const auto& r : rows) EXPECT_EQ(error_of(r.call()), "Not a directory (os error 20)") << r.why;
  EXPECT_EQ(slurp(s.at("plain")), "keep");
  // The move fails before its trash step, so the source must still be in place.
  EXPECT_EQ(slurp(s.at("item")), "data");
}

TEST(FmCopy, ALinkInTheSourceToTheDestinationStops) {
  Scratch s;
  s.file("src/a", "1");
  s.dir("dest");
  s.link(s.at("dest"), "src/to-dest");
  // The destination does not lie in src, so planning lets the copy start. It is the copy itself
  // that meets dest again through the link and stops with the message handed to it.
  EXPECT_EQ(error_of(fm_copy({s.at("src")}, s.at("dest"))), "cannot copy a folder into itself");
  // Nothing below the first level: the copy never reads what it writes.
  EXPECT_FALSE(exists(s.at("dest/src/to-dest")));
}

TEST(FmCopy, FilesFoldersAndNames) {
  Scratch s;
  s.dir("docs/sub");
  s.file("docs/a", "alpha", 0640);
  s.file("docs/sub/b", "beta");
  s.file("target-file", "linked", 0604);
  s.link(s.at("target-file"), "file-link");
  s.file("setid", "x", 04755);
  // The destination is the folder that already holds docs, so the copy takes the next free name
  // instead of merging into the original.
  EXPECT_EQ(*fm_copy({s.at("docs")}, s.root()), (json{{"done", 1}}));  // beside itself
  EXPECT_EQ(slurp(s.at("docs (2)/sub/b")), "beta");
  EXPECT_EQ(mode_of(s.at("docs (2)/a")), 0640u);
  // The order matters: out/new is missing, and docs, being a folder, makes it. The two files that
  // follow could not have made it themselves.
  EXPECT_EQ(*fm_copy({s.at("docs"), s.at("file-link"), s.at("setid")}, s.at("out/new")), (json{{"done", 3}}));
  EXPECT_EQ(slurp(s.at("out/new/docs/a")), "alpha");
  // A copy follows the link, so the result is a regular file with the target's content and mode.
  EXPECT_FALSE(std::filesystem::is_symlink(s.at("out/new/file-link")));
  EXPECT_EQ(slurp(s.at("out/new/file-link")), "linked");
  EXPECT_EQ(mode_of(s.at("out/new/file-link")), 0604u);
  EXPECT_EQ(mode_of(s.at("out/new/setid")), 0755u);  // no set-id bits on a copy
  // With no sources the destination is never opened, and the answer is simply a count of 0.
  EXPECT_EQ(*fm_copy({}, s.root()), (json{{"done", 0}}));
  // The first source stays copied when the second fails.
  s.dir("two");
  // There is no undo across sources: each one is finished before the next is looked at.
  EXPECT_EQ(error_of(fm_copy({s.at("target-file"), s.at("missing")}, s.at("two"))),
            "No such file or directory (os error 2)");
  EXPECT_EQ(slurp(s.at("two/target-file")), "linked");
}

// Only a folder source makes the folders above its copy; a file into a missing folder,
// or a source that is missing, creates nothing, and a move then leaves the source alone.
TEST(FmCopy, OnlyAFolderSourceMakesTheDestination) {
  struct Row {
    const char* name;
    bool move;
    const char* source;
    const char* expected;
  };
  const Row rows[] = {
      {"file by copy", false, "file", "No such file or directory (os error 2)"},
      {"missing source", false, "missing", "No such file or directory (os error 2)"},
      {"file by move", true, "file", "No such file or directory (os error 2)"},
      {"folder by copy", false, "folder", "(ok) {\"done\":1}"},
  };
  for (const Row& r : rows) {
    // A fresh folder for each row keeps a destination made by one row from helping the next.
    Scratch s;
    s.file("file", "content");
    s.file("folder/inner", "inside");
    const std::string dest = s.at("new/dest");
    const std::string source = s.at(r.source);
    EXPECT_EQ(error_of(r.move ? fm_move({source}, dest) : fm_copy({source}, dest)), r.expected) << r.name;
    if (std::string(r.source) == "folder") {
      EXPECT_EQ(slurp(s.at("new/dest/folder/inner")), "inside") << r.name;
      // The checks after this are for the rows that fail; the folder row has made new/dest on
      // purpose.
      continue;
    }
    // Even the first missing folder must not appear, not just the full destination.
    EXPECT_FALSE(exists(s.at("new"))) << r.name;
    EXPECT_EQ(slurp(s.at("file")), "content") << r.name;
    EXPECT_FALSE(exists(trash_home.trash_files() + "/file")) << r.name;
  }
}

// Reading such a source could block or never end, so a copy has to refuse it by its type. Links
// are followed first, so a link to a device is refused as the device is, also deep inside a
// folder.
TEST(FmCopy, SpecialFilesAreRefusedAtOnce) {
  Scratch s;
  s.fifo("pipe");
  s.link("/dev/null", "null-link");
  s.dir("tree");
  s.link("/dev/null", "tree/dev");
  const std::string text = "the source path is neither a regular file nor a symlink to a regular file";
  EXPECT_EQ(error_of(fm_copy({s.at("pipe")}, s.at("out"))), text);
  EXPECT_EQ(error_of(fm_copy({s.at("null-link")}, s.at("out"))), text);
  EXPECT_EQ(error_of(fm_copy({s.at("tree")}, s.at("out"))), text);
  // The folder was already made when its item was refused, and a failed copy does not remove it.
  EXPECT_TRUE(std::filesystem::is_directory(s.at("out/tree")));  // what came before stays
  EXPECT_FALSE(exists(s.at("out/pipe")));
  EXPECT_EQ(error_of(fm_copy({s.at("dangling")}, s.at("out"))), "No such file or directory (os error 2)");
  const std::string sock = s.at("sock");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr starts zeroed, so the copied path is terminated. It has to fit into sun_path, which is
  // about a hundred bytes, so the scratch path must stay short.
  std::copy(sock.begin(), sock.end(), addr.sun_path);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A socket answers differently from a pipe: opening one by its path fails with ENXIO, and that
  // system error is passed on.
  EXPECT_EQ(error_of(fm_copy({sock}, s.at("out"))), "No such device or address (os error 6)");
  ::close(fd);
}

TEST(FmCopy, LinkBackToAnAncestorStops) {
  Scratch s;
  s.dir("loop/inner");
  // ".." is resolved from the folder the link stands in, so up leads back to loop. A copy that
  // follows links would go on through inner/up/inner/up without end.
  s.link("..", "loop/inner/up");
  EXPECT_EQ(error_of(fm_copy({s.at("loop")}, s.at("out"))), "Too many levels of symbolic links (os error 40)");
}

// The copy is interrupted by a limit on file size: 100 bytes are to be written where 10 are
// allowed.
TEST(FmCopy, TargetStaysPrivateUntilTheCopyEnds) {
  Scratch s;
  s.file("open", std::string(100, 'o'), 0644);
  s.dir("out");
  // A write that fails half way leaves the target as it was while being written.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  // Just the soft limit is lowered. The hard limit stays, so the old value can be restored without
  // privileges.
  small.rlim_cur = 10;
  // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write fails with EFBIG instead and the copy can report it.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked after the limit is restored, because output written by the test
  // framework would fall under the limit too.
  const auto copied = fm_copy({s.at("open")}, s.at("out"));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(error_of(copied), "File too large (os error 27)");
  // The source has 0644, yet the partial target has 0600: it is created for its owner alone and
  // gets the source's mode after the content is complete.
  EXPECT_EQ(mode_of(s.at("out/open")), 0600u);
}

TEST(FmMove, Cases) {
  Scratch s;
  s.dir("docs/old");
  s.file("one", "1");
  s.dir("dest");
  s.file("dest/one", "taken");
  s.dir("real/deep");
  s.link("real", "rlink");
  EXPECT_EQ(error_of(fm_move({"/"}, s.root())), "bad source");
  EXPECT_EQ(error_of(fm_move({s.at("docs")}, s.at("docs/old"))), "cannot move a folder into itself");
  s.link("docs/old", "into-docs");
  // The text of into-docs has nothing in common with docs, so this case is caught by comparing the
  // folders themselves.
  EXPECT_EQ(error_of(fm_move({s.at("docs")}, s.at("into-docs"))), "cannot move a folder into itself");
  // The link itself moves, so a destination inside its target is fine.
  EXPECT_EQ(*fm_move({s.at("rlink")}, s.at("real/deep")), (json{{"done", 1}}));
  // A move takes the link and not its target, unlike a copy. The relative link no longer leads
  // anywhere from its new place, which is_symlink does not mind.
  EXPECT_TRUE(std::filesystem::is_symlink(s.at("real/deep/rlink")));
  // A missing second source: the first is moved, then its error.
  EXPECT_EQ(error_of(fm_move({s.at("one"), s.at("missing")}, s.at("dest"))), "No such file or directory (os error 2)");
  EXPECT_FALSE(exists(s.at("one")));
  // A move does not replace an item either: the name is numbered just as for a copy.
  EXPECT_EQ(slurp(s.at("dest/one (2)")), "1");
  EXPECT_EQ(slurp(s.at("dest/one")), "taken");
}

TEST(FmTrash, RefusedNamesTrashNothing) {
  Scratch s;
  s.dir("d");
  s.file("d/keep");
  char cwd[4096];
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  ASSERT_EQ(::chdir(s.at("d").c_str()), 0);
  std::vector<std::string> outcomes;
  // "keep" is first in each call and can be trashed, so its survival shows that all names are
  // checked before the first item is moved. The answers are collected and examined after the
  // working directory is restored.
  for (const char* p : {".", "..", "/", "", "keep/.", "sub/.."}) outcomes.push_back(error_of(fm_trash({"keep", p})));
  ASSERT_EQ(::chdir(cwd), 0);
  // rfind with position 0 tests for a prefix. The rest of the message is left open.
  for (const auto& o : outcomes) EXPECT_EQ(o.rfind("Error during a `trash` operation: ", 0), 0u) << o;
  EXPECT_TRUE(exists(s.at("d/keep")));
  EXPECT_TRUE(exists(s.at("d")));
  EXPECT_EQ(*fm_trash({}), (json{{"done", 0}}));
  // The NUL check belongs to fm_trash() itself and runs ahead of the trash step, so this error
  // comes without the prefix.
  EXPECT_EQ(error_of(fm_trash({std::string("x\0", 2)})), "Invalid argument (os error 22)");
}

TEST(FmTrash, TheItemTheKernelNames) {
  Scratch s;
  s.dir("far/inner");
  s.file("far/x", "far");
  s.file("x", "near");  // what a textual collapse of "link/../x" would name
  s.link(s.at("far/inner"), "link");
  // The kernel follows link to far/inner before it applies "..", so the path means far/x.
  // Shortening the text first would trash the unrelated x beside the link.
  const std::string item = s.at("link/../x");
  EXPECT_EQ(*fm_trash({item}), (json{{"done", 1}}));
  EXPECT_FALSE(exists(s.at("far/x")));
  EXPECT_EQ(slurp(s.at("x")), "near");
  EXPECT_TRUE(exists(trash_home.trash_files()));
  // The info file takes the item's name, so this relies on no other "x" having been trashed into
  // the shared home.
  const std::string info = slurp(trash_home.trash_info() + "/x.trashinfo");
  // The recorded path is the resolved one, without link or "..", so a restore does not depend on
  // the link. Paths are stored with escapes, and the plain comparison works as long as the scratch
  // path needs none.
  EXPECT_NE(info.find("Path=" + s.at("far/x")), std::string::npos) << info;
  EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;
}

// Runs body in a child with its own mount namespace; answers what it wrote, or
// skips when this machine does not allow mounts here.
std::string in_mount_namespace(const std::function<std::string()>& body) {
  // The first function prepares the child. Marking every mount private stops the test's mounts
  // from spreading back to the machine's own namespace, and the kernel drops them when the
  // namespace ends.
  return testing::in_child(
      [] { return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0; },
      "skip", body);
}

TEST(FmOnMounts, LoopMountedExt4UsesItsOwnTrash) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a loop mount";
  Scratch s;
  const std::string img = s.at("fs.img"), mnt = s.dir("mnt");
  // 8 << 20 is 8 MiB. The file is only stretched to that length, so the image takes no real space
  // until mkfs writes to it.
  ASSERT_EQ(::truncate(s.file("fs.img").c_str(), 8 << 20), 0);
  auto made = run_and_wait(Command{.argv = {"mkfs.ext4", "-q", "-F", img}, .out = Stdio::Null, .err = Stdio::Null});
  if (!made || !made->success()) GTEST_SKIP() << "no mkfs.ext4";
  // A failed assertion in a child would not reach the parent's test, so the outcomes are strung
  // together with '|' and compared outside. '#' separates the trash part from the move part.
  const std::string out = in_mount_namespace([&]() -> std::string {
    auto mounted = run_and_wait(Command{.argv = {"mount", "-o", "loop", img, mnt}, .out = Stdio::Null, .err = Stdio::Null});
    if (!mounted || !mounted->success()) return "skip";
    std::ofstream(mnt + "/doomed") << "bye";
    std::string seen = error_of(fm_trash({mnt + "/doomed"}));
    seen += std::string("|") + (exists(mnt + "/doomed") ? "still" : "gone");
    // An item on another file system goes to a trash at the top of that file system, in a folder
    // named after the user id. That is 0 here because the test runs as root.
    seen += std::string("|") + (exists(mnt + "/.Trash-0/files/doomed") ? "in-trash" : "not-in-trash");
    seen += "|" + slurp(mnt + "/.Trash-0/info/doomed.trashinfo");
    // A move off this file system: the tree is copied, then the source goes to the trash.
    ::mkdir((mnt + "/album").c_str(), 0755);
    std::ofstream(mnt + "/album/song") << "la";
    // The folder moved does not exist yet, so fm_move() makes no attempt to rename and goes
    // straight to copying; album, being a folder, makes it.
    seen += "#" + error_of(fm_move({mnt + "/album"}, s.at("moved")));
    seen += "|" + slurp(s.at("moved/album/song"));
    seen += std::string("|") + (exists(mnt + "/album") ? "still" : "gone");
    // The source ends up in the trash rather than being deleted, so its content can be read there
    // as well as in the copy.
    seen += "|" + slurp(mnt + "/.Trash-0/files/album/song");
    ::umount(mnt.c_str());
    return seen;
  });
  if (out == "skip") GTEST_SKIP() << "mounts are not allowed here";
  EXPECT_EQ(out.substr(out.find('#')), "#(ok) {\"done\":1}|la|gone|la");
  // Inside a top-folder trash the info file names the item relative to that folder.
  EXPECT_EQ(out.substr(0, out.find("\nDeletionDate=")), "(ok) {\"done\":1}|gone|in-trash|[Trash Info]\nPath=doomed");
}

TEST(FmOnMounts, FromATmpfsTheCopyStaysWhenTheTrashRefuses) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs";
  Scratch s;
  const std::string ram = s.dir("ram"), dest = s.dir("dest");
  const std::string out = in_mount_namespace([&]() -> std::string {
    if (::mount("tmpfs", ram.c_str(), "tmpfs", 0, "size=1m") != 0) return "skip";
    std::ofstream(ram + "/file") << "data";
    // dest exists, so a rename is tried first and fails across file systems. The copy then
    // succeeds, and the error comes from the last step, sending the source to the trash.
    std::string seen = error_of(fm_move({ram + "/file"}, dest));
    seen += "|" + slurp(ram + "/file");
    seen += "|" + slurp(dest + "/file");
    ::umount(ram.c_str());
    return seen;
  });
  if (out == "skip") GTEST_SKIP() << "mounts are not allowed here";
  EXPECT_EQ(out.rfind("Error during a `trash` operation: ", 0), 0u) << out;
  // What comes before the first '|' is the trash's own wording and is not compared. The data must
  // be in both places: the copy is not taken back, and the source is not deleted when it cannot be
  // trashed.
  EXPECT_EQ(out.substr(out.find('|')), "|data|data");
}

// A tree's paths and contents, for telling that a copy left its source alone.
std::string tree_of(const std::string& root) {
  std::string out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    // Folders end in '/', files carry "=" and their content, so src/a holding "1" gives the line
    // "/a=1". Nothing is sorted, because the text is only compared with an earlier one of the same
    // untouched tree.
    out += e.path().string().substr(root.size()) + (e.is_directory() ? "/" : "=" + slurp(e.path().string())) + "\n";
  }
  return out;
}

// A bind mount shows a folder at a second place, where neither its text nor its real
// path tells what it is. Copies and moves must still never run into themselves.
TEST(FmOnMounts, BindMountedViewsOfTheSourceOrTheDestination) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for bind mounts";
  struct Row {
    bool dest_in_source;  // else the source holds a view of the destination
    bool move;
    std::string error;
  };
  // Both layouts are tried with both operations. With the destination inside the source, planning
  // refuses. With a view of the destination inside the source, planning finds nothing wrong and
  // the copy has to stop on its way.
  const Row rows[] = {
      {true, false, "cannot copy a folder into itself"},
      {true, true, "cannot move a folder into itself"},
      {false, false, "cannot copy a folder into itself"},
      {false, true, "cannot move a folder into itself"},
  };
  for (const auto& r : rows) {
    const std::string why = std::string(r.dest_in_source ? "the destination inside a view of the source"
                                                         : "a view of the destination inside the source") +
                            (r.move ? ", move" : ", copy");
    Scratch s;
    s.file("home/src/a", "1");
    s.file("home/src/sub/b", "2");
    s.dir("home/src/mnt");
    s.dir("home/dest");
    s.dir("view");
    // Taken before anything is mounted and compared after the child has ended, so both texts show
    // the plain folders without a view in them.
    const std::string before = tree_of(s.at("home/src"));
    const std::string out = in_mount_namespace([&]() -> std::string {
      std::string source = s.at("home/src"), dest;
      if (r.dest_in_source) {
        // view = the source, so view/sub is a folder of the source.
        if (::mount(source.c_str(), s.at("view").c_str(), nullptr, MS_BIND, nullptr) != 0) return "skip";
        // A bind mount keeps device and inode numbers, so view/sub is recognised as the folder sub
        // of the source although the texts differ.
        dest = s.at("view/sub");
      } else {
        // src/mnt = the destination; the source is reached through view, another mount, so
        // that a move cannot rename and copies instead.
        if (::mount(s.at("home/dest").c_str(), s.at("home/src/mnt").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(s.at("home").c_str(), s.at("view").c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
          return "skip";
        }
        // MS_REC above carries the inner mount along, so view/src/mnt shows the destination as
        // well. Without it the copy would find an ordinary empty folder there and the case would
        // test nothing.
        source = s.at("view/src");
        dest = s.at("home/dest");
      }
      std::string seen = error_of(r.move ? fm_move({source}, dest) : fm_copy({source}, dest));
      // Not a second level anywhere: no copy holds a copy of itself.
      seen += std::string("|") + (exists(s.at("home/dest/src/mnt/src")) || exists(s.at("home/src/sub/src/sub")) ? "nested" : "flat");
      ::umount2(s.at("view").c_str(), MNT_DETACH);
      ::umount2(s.at("home/src/mnt").c_str(), MNT_DETACH);
      return seen;
    });
    if (out == "skip") GTEST_SKIP() << "mounts are not allowed here";
    EXPECT_EQ(out, r.error + "|flat") << why;
    EXPECT_EQ(tree_of(s.at("home/src")), before) << why;
    // A move that fails must not reach its trash step, or the source would vanish without a
    // complete copy.
    EXPECT_FALSE(exists(trash_home.trash_files() + "/src")) << why;
  }
}

// Our children that have ended but were not waited for.
int zombie_children() {
  int zombies = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string stat = slurp(entry.path().string() + "/stat");
    // The line looks like "123 (name) Z 45 ...", and the name may itself hold spaces or brackets.
    // Searching from the end finds the bracket that really closes it.
    const size_t close = stat.rfind(')');
    // Entries of /proc that are no process, or a process that has just ended, give no such text
    // and are passed over.
    if (close == std::string::npos) continue;
    // Skips the bracket and the space after it, so the next two fields read are the state and the
    // parent's id.
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == ::getpid() && state == 'Z') ++zombies;
  }
  return zombies;
}

TEST(FmOpen, StartsXdgOpenWithOneSafeArgument) {
  Scratch s;
  s.dir("bin");
  const std::string record = s.at("argv");
  s.file("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + record + ".tmp\n/bin/mv " + record +
                             ".tmp " + record + "\n",
         0755);
  struct Row {
    std::string path;
    std::string argv;
  };
  // One line per record shows that the path arrives as a single argument, spaces included. "./" is
  // added just to relative paths that start with '-' or hold a ':'; an absolute path cannot be
  // read as an option or an address and stays as it is.
  const Row rows[] = {
      {"/abs/file name.txt", "/abs/file name.txt\n"},
      {"relative/x", "relative/x\n"},
      {"-h", "./-h\n"},
      {"mailto:someone", "./mailto:someone\n"},
      {"dir/with:colon", "./dir/with:colon\n"},
      {"/abs/with:colon", "/abs/with:colon\n"},
  };
  for (const auto& r : rows) {
    ::unlink(record.c_str());
    EXPECT_EQ(*fm_open(r.path, s.at("bin")), json(nullptr)) << r.path;
    // fm_open() returns once the program is started and does not wait for it, so the record has to
    // be waited for. It was removed before the call, so an earlier row's answer cannot be taken
    // for this one.
    EXPECT_TRUE(::orlim::testing::wait_until([&] { return exists(record); }, 5000)) << r.path;
    EXPECT_EQ(slurp(record), r.argv) << r.path;
  }
  // A detached program must not stay behind as an unreaped child, or a long-running process would
  // gather one for each item opened.
  EXPECT_TRUE(::orlim::testing::wait_until([] { return zombie_children() == 0; }, 5000));
  // Nothing named xdg-open is found on this search path, and the failure to start comes back to
  // the caller instead of being lost in the child.
  EXPECT_EQ(error_of(fm_open("/x", s.at("empty-path"))), "No such file or directory (os error 2)");
  EXPECT_EQ(error_of(fm_open(std::string("/x\0-y", 5), s.at("bin"))), "Invalid argument (os error 22)");
}

}  // namespace
}  // namespace orlim::fm

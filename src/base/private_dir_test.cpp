/*
 * Runs the private-folder code against real folders, links and files below a scratch folder. Table
 * rows first build a layout that must be refused and then compare the complete error text, so the
 * reason and the path in it are fixed too. Other tests follow the accepted case: modes after
 * creation under a changed umask, file work inside the folder, and opening it again. The
 * open_private_path tests need the folders above the scratch folder to pass the walk's own checks.
 * Cases that hand a folder to another user need root and are skipped otherwise.
 */
#include "base/private_dir.hpp"
#include "testing/files.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace orlim {
namespace {

namespace fs = std::filesystem;

class PrivateDirTest : public ::testing::Test {
 protected:
  ::orlim::testing::ScratchDir scratch_{"orlim-base-test"};
  void SetUp() override { parent_ = scratch_.path(); }
  std::string parent_;
};

mode_t mode_of(const std::string& path) {
  struct stat st {};
  // lstat keeps a link from being read as its target; 07777 also keeps the sticky, setuid and
  // setgid bits, so a stray one fails an exact comparison.
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(PrivateDirTest, RefusesFoldersOthersCouldControl) {
  struct Row {
    const char* name;
    // Lambdas without captures fit this function pointer; an ASSERT failing inside returns from
    // the lambda alone, and the row goes on.
    void (*prepare)(const std::string& path);
    const char* error;
  };
  const Row rows[] = {
      {"world-writable folder",
       [](const std::string& p) {
         ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
         // mkdir's mode is cut by the umask, 0777 under 022 giving 0755, so the wide mode is set
         // by chmod.
         ASSERT_EQ(chmod(p.c_str(), 0777), 0);
       },
       "orlim-update: not a private folder (writable by group or others)"},
      {"group-writable folder",
       [](const std::string& p) {
         ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
         ASSERT_EQ(chmod(p.c_str(), 0770), 0);
       },
       "orlim-update: not a private folder (writable by group or others)"},
      {"symlink to a private folder",
       [](const std::string& p) {
         // The target would pass the checks by itself, so the link must be what is refused.
         ASSERT_EQ(mkdir((p + "-real").c_str(), 0700), 0);
         ASSERT_EQ(symlink((p + "-real").c_str(), p.c_str()), 0);
       },
       "orlim-update: not a private folder (a symbolic link)"},
      {"dangling symlink",
       [](const std::string& p) { ASSERT_EQ(symlink("/nonexistent/orlim", p.c_str()), 0); },
       "orlim-update: not a private folder (a symbolic link)"},
      {"regular file",
       [](const std::string& p) { std::ofstream(p) << "x"; },
       "orlim-update: not a private folder (not a folder)"},
  };
  for (const auto& row : rows) {
    const std::string path = parent_ + "/orlim-update";
    // remove_all deletes a link and not what it points to, so the folder behind it needs its own
    // call.
    fs::remove_all(path);
    fs::remove_all(path + "-real");
    row.prepare(path);
    auto dir = open_private_dir(parent_, "orlim-update");
    ASSERT_FALSE(dir.ok()) << row.name;
    EXPECT_EQ(dir.error(), row.error) << row.name;
  }
}

TEST_F(PrivateDirTest, RefusesFolderOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const std::string path = parent_ + "/orlim-update";
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  auto dir = open_private_dir(parent_, "orlim-update");
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(), "orlim-update: not a private folder (owned by another user)");
}

TEST_F(PrivateDirTest, CreatesMissingFolderPrivateEvenUnderWideUmask) {
  const mode_t old = umask(0077);
  auto dir = open_private_dir(parent_ + "/", "orlim-plenor");
  // The umask belongs to the whole process; it is put back before the assertions, which may leave
  // the test early.
  umask(old);
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(dir->path(), parent_ + "/orlim-plenor");
  EXPECT_EQ(mode_of(dir->path()), 0700u);
  // Opening it again accepts the folder it made.
  auto again = open_private_dir(parent_, "orlim-plenor");
  EXPECT_TRUE(again.ok()) << again.error();
}

TEST_F(PrivateDirTest, MissingParentAndBadNamesAreErrors) {
  auto missing = open_private_dir(parent_ + "/absent", "orlim-update");
  ASSERT_FALSE(missing.ok());
  // mkdir makes one folder and not its parents, so an absent parent shows as ENOENT.
  EXPECT_EQ(missing.error(), "orlim-update: No such file or directory (os error 2)");
  for (const char* bad : {"", ".", "..", "a/b"}) {
    EXPECT_FALSE(open_private_dir(parent_, bad).ok()) << bad;
  }
}

TEST_F(PrivateDirTest, FilesInsideGoThroughTheFolder) {
  auto dir = open_private_dir(parent_, "orlim-update");
  ASSERT_TRUE(dir.ok()) << dir.error();

  // A link planted inside is never followed, for reading or for writing.
  const std::string outside = parent_ + "/outside";
  std::ofstream(outside) << "secret";
  ASSERT_EQ(symlink(outside.c_str(), (dir->path() + "/planted").c_str()), 0);
  // If the link were followed, O_TRUNC would empty the target and the last pair of flags would
  // open it for writing.
  for (int flags : {O_RDONLY, O_WRONLY | O_TRUNC, O_WRONLY | O_CREAT}) {
    auto fd = dir->open_file("planted", flags);
    ASSERT_FALSE(fd.ok()) << flags;
    EXPECT_EQ(fd.error(), "Too many levels of symbolic links (os error 40)");
  }
  EXPECT_EQ(fs::file_size(outside), 6u);

  // "../outside" names a file that exists, so its refusal comes from the name check and not from
  // the lookup.
  for (const char* bad : {"", ".", "..", "../outside", "sub/file"}) {
    EXPECT_FALSE(dir->open_file(bad, O_RDONLY).ok()) << bad;
    EXPECT_FALSE(dir->remove(bad).ok()) << bad;
    EXPECT_FALSE(dir->rename("planted", bad).ok()) << bad;
  }

  auto fd = dir->open_file("upload", O_WRONLY | O_CREAT | O_EXCL);
  ASSERT_TRUE(fd.ok()) << fd.error();
  // The flags passed above have no O_CLOEXEC; open_file adds it.
  EXPECT_GE(fcntl(*fd, F_GETFD) & FD_CLOEXEC, 1);
  ASSERT_EQ(write(*fd, "pkg", 3), 3);
  close(*fd);
  // The umask may clear more bits of the default 0600, so just those of group and others are
  // tested.
  EXPECT_EQ(mode_of(dir->path() + "/upload") & 0077, 0u);

  int unique_fd = -1;
  auto name = dir->create_unique(".verified-XXXXXX", &unique_fd);
  ASSERT_TRUE(name.ok()) << name.error();
  EXPECT_EQ(name->rfind(".verified-", 0), 0u);
  EXPECT_EQ(name->find("XXXXXX"), std::string::npos);
  EXPECT_GE(unique_fd, 0);
  close(unique_fd);
  EXPECT_EQ(mode_of(dir->path() + "/" + *name), 0600u);
  // With no fd_out the descriptor is closed but the file stays, and it serves as the taken name
  // below.
  auto other = dir->create_unique(".verified-", nullptr);
  ASSERT_TRUE(other.ok()) << other.error();
  EXPECT_NE(*other, *name);

  auto kept = dir->rename_noreplace("upload", *other);
  ASSERT_FALSE(kept.ok());
  EXPECT_EQ(kept.error(), "File exists (os error 17)");
  // The refused rename left upload in place; this one replaces the empty *name, whose size becomes
  // the three bytes of "pkg".
  ASSERT_TRUE(dir->rename("upload", *name).ok());
  EXPECT_FALSE(fs::exists(dir->path() + "/upload"));
  EXPECT_EQ(fs::file_size(dir->path() + "/" + *name), 3u);
  ASSERT_TRUE(dir->remove(*name).ok());
  auto gone = dir->remove(*name);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "No such file or directory (os error 2)");

  // Moving the folder object keeps one owner of the descriptor.
  PrivateDir moved = std::move(*dir);
  auto reopened = moved.open_file(*other, O_RDONLY);
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  close(*reopened);
}

TEST_F(PrivateDirTest, PathCreatesEveryMissingFolderPrivate) {
  // Umask 0277 turns mkdirat's 0700 into 0500, so the 0700 found below shows that the mode was set
  // again at each level.
  const mode_t old = umask(0277);
  auto dir = open_private_path(parent_ + "//a/./b/c/");
  umask(old);
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(dir->path(), parent_ + "/a/b/c");
  for (const char* sub : {"/a", "/a/b", "/a/b/c"}) EXPECT_EQ(mode_of(parent_ + sub), 0700u) << sub;
  auto fd = dir->open_file("f", O_WRONLY | O_CREAT | O_EXCL);
  ASSERT_TRUE(fd.ok()) << fd.error();
  close(*fd);
  EXPECT_TRUE(fs::exists(parent_ + "/a/b/c/f"));
  auto again = open_private_path(parent_ + "/a/b/c");
  EXPECT_TRUE(again.ok()) << again.error();
}

TEST_F(PrivateDirTest, PathRefusesFoldersOthersCouldControl) {
  struct Row {
    const char* name;
    void (*prepare)(const std::string& base);
    const char* tail;  // of the error text, after "{path}: "
  };
  const Row rows[] = {
      {"world-writable folder on the way",
       [](const std::string& b) {
         // Folders made this way get 0777 cut by the umask, so the table relies on a umask that
         // clears group and other write, as 022 does.
         fs::create_directories(b + "/a/b");
         ASSERT_EQ(chmod((b + "/a").c_str(), 0777), 0);
       },
       "not a private folder (/a: writable by group or others)"},
      {"world-writable last folder",
       [](const std::string& b) {
         fs::create_directories(b + "/a/b");
         ASSERT_EQ(chmod((b + "/a/b").c_str(), 0777), 0);
       },
       "not a private folder (/a/b: writable by group or others)"},
      {"link on the way",
       [](const std::string& b) {
         fs::create_directories(b + "/real/b");
         fs::create_directory_symlink(b + "/real", b + "/a");
       },
       "not a private folder (/a: a symbolic link or not a folder)"},
      {"link as the last folder",
       [](const std::string& b) {
         fs::create_directories(b + "/a/real");
         fs::create_directory_symlink(b + "/a/real", b + "/a/b");
       },
       "not a private folder (/a/b: a symbolic link or not a folder)"},
      {"file in the way",
       [](const std::string& b) { std::ofstream(b + "/a") << "x"; },
       "not a private folder (/a: a symbolic link or not a folder)"},
  };
  for (const auto& row : rows) {
    // The row's index names a folder of its own, so no row meets what an earlier one left.
    const std::string base = parent_ + "/" + std::to_string(&row - rows);
    ASSERT_TRUE(fs::create_directory(base));
    row.prepare(base);
    auto dir = open_private_path(base + "/a/b");
    ASSERT_FALSE(dir.ok()) << row.name;
    const std::string tail = row.tail;
    // Puts base in front of the path inside the tail: "(/a: writable" turns into "(", base, "/a:
    // writable".
    const std::string want = base + "/a/b: " + tail.substr(0, tail.find('(') + 1) + base + tail.substr(tail.find('(') + 1);
    EXPECT_EQ(dir.error(), want) << row.name;
  }
}

TEST_F(PrivateDirTest, PathTrustsOnlyRootsStickyFolders) {
  // a is a step on the way and b the missing last folder, so the rule for steps is the one tested.
  fs::create_directories(parent_ + "/a");
  ASSERT_EQ(chmod((parent_ + "/a").c_str(), 01777), 0);
  // Under root a sticky folder is like /tmp; anyone else's is not.
  EXPECT_EQ(open_private_path(parent_ + "/a/b").ok(), geteuid() == 0);
}

TEST_F(PrivateDirTest, PathMustBeAbsoluteAndPlain) {
  // The list reaches different refusals: the first two and the path with a NUL fail before
  // anything is opened, ".." fails during the walk and "/" after it.
  for (const std::string& bad : {std::string(""), std::string("rel/a"), parent_ + "/../x",
                                parent_ + std::string("/a\0b", 4), std::string("/")}) {
    EXPECT_FALSE(open_private_path(bad).ok()) << bad;
  }
  // Cut at its NUL, the fourth path would name this folder; its absence shows the refusal came
  // before any creation.
  EXPECT_FALSE(fs::exists(parent_ + "/a"));
}

TEST_F(PrivateDirTest, PathRefusesFolderOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // /a is refused by the rule for steps and /a/b by the rule for the last folder, with the same
  // words.
  for (const char* owned : {"/a", "/a/b"}) {
    fs::remove_all(parent_ + "/a");
    fs::create_directories(parent_ + "/a/b");
    ASSERT_EQ(chown((parent_ + owned).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    auto dir = open_private_path(parent_ + "/a/b");
    ASSERT_FALSE(dir.ok()) << owned;
    EXPECT_EQ(dir.error(), parent_ + "/a/b: not a private folder (" + parent_ + owned + ": owned by another user)");
  }
}

}  // namespace
}  // namespace orlim

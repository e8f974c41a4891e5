/*
 * Checks fm_roots against home folders built in a scratch folder, and drives_from_mounts against a
 * literal table. Most comparisons take the whole array, so an extra, missing or misplaced entry
 * fails as well as a wrong path.
 */
#include "file_manager/fm_roots.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "file_manager/tests/fixture.hpp"

namespace orlim::fm {
namespace {

using nlohmann::json;
using testing::Scratch;

json place(const char* id, const std::string& path) { return json{{"id", id}, {"path", path}}; }

// The default mount path names no file, which keeps the drives of the machine running the tests
// out of the reply.
json places_for(const std::optional<std::string>& home, const std::string& mounts = "/nonexistent") {
  auto reply = fm_roots(home, mounts);
  EXPECT_TRUE(reply);
  return (*reply)["places"];
}

TEST(FmRoots, DefaultFoldersWithoutUserDirs) {
  Scratch s;
  s.dir("Desktop");
  s.dir("Downloads");
  s.file("Music");  // a file is no place
  EXPECT_EQ(places_for(s.root()), json::array({place("home", s.root()), place("desktop", s.at("Desktop")),
                                               place("downloads", s.at("Downloads"))}));
}

TEST(FmRoots, UserDirsValues) {
  Scratch s;
  s.dir(".config");
  // The "c" is written \x63 because a hex escape takes in every hex digit that follows, and
  // "\xA9c" would be read as one escape.
  s.dir("T\xC3\xA9l\xC3\xA9\x63hargements");
  s.dir("Music");
  s.dir("Desktop");
  s.dir("First");
  s.dir("Second");
  s.dir("Pictures");
  s.dir("Videos");
  s.dir("Docs Here");
  // The commented line and the one with a leading space do not begin with the key, so Videos keeps
  // its default. First beats Second because the first matching line decides. Music is set to the
  // home itself and drops out although its folder exists, while the empty Pictures value falls
  // back to the default. The DIRX line still matches, and its doubled quotes and outer spaces are
  // stripped down to "$HOME/Docs Here".
  s.file(".config/user-dirs.dirs",
         "# XDG_DOCUMENTS_DIR=\"$HOME/Nope\"\n"
         "XDG_DESKTOP_DIR=\"$HOME/First\"\r\n"
         "XDG_DESKTOP_DIR=\"$HOME/Second\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/T\xC3\xA9l\xC3\xA9\x63hargements\"\n"
         "XDG_MUSIC_DIR=\"$HOME/\"\n"
         " XDG_VIDEOS_DIR=\"$HOME/Nowhere\"\n"
         "XDG_PICTURES_DIR=\"\"\n"
         "XDG_DOCUMENTS_DIRX =  \"\"$HOME/Docs Here\"\"  \n");
  EXPECT_EQ(places_for(s.root()),
            json::array({place("home", s.root()), place("desktop", s.at("First")), place("documents", s.at("Docs Here")),
                         place("downloads", s.at("T\xC3\xA9l\xC3\xA9\x63hargements")), place("pictures", s.at("Pictures")),
                         place("videos", s.at("Videos"))}));
}

TEST(FmRoots, ConfiguredFolderThatIsMissingIsNotReplacedByTheDefault) {
  Scratch s;
  s.dir(".config");
  s.dir("Desktop");
  s.dir("elsewhere");
  // The second value is an absolute path without quotes, which is taken as it stands.
  s.file(".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/gone\"\nXDG_DOCUMENTS_DIR=" + s.at("elsewhere") + "\n");
  EXPECT_EQ(places_for(s.root()), json::array({place("home", s.root()), place("documents", s.at("elsewhere"))}));
}

TEST(FmRoots, UnreadableUserDirsGivesTheDefaults) {
  Scratch s;
  s.dir(".config");
  s.dir("Desktop");
  s.dir("First");
  const json defaults = json::array({place("home", s.root()), place("desktop", s.at("Desktop"))});
  s.fifo(".config/user-dirs.dirs");  // must not wait for a writer
  EXPECT_EQ(places_for(s.root()), defaults);
  ::unlink(s.at(".config/user-dirs.dirs").c_str());
  // The bad byte on the second line voids the valid first line too, so "desktop" is Desktop and
  // not First.
  s.file(".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/First\"\n\xFF\n");  // not UTF-8
  EXPECT_EQ(places_for(s.root()), defaults);
  // Invalid UTF-8 in HOME counts as no home at all.
  EXPECT_EQ(places_for(std::string("/tmp/\xFF"))[0], place("home", ""));
}

TEST(FmRoots, HomeUnsetLooksUpRelativeToTheWorkingFolder) {
  Scratch s;
  s.dir("Documents");
  s.dir(".config");
  s.dir("Vids");
  s.file(".config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Vids\"\n");  // $HOME becomes ""
  char cwd[4096];
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  ASSERT_EQ(::chdir(s.root().c_str()), 0);
  const json places = places_for(std::nullopt);
  // The working folder belongs to the whole process, so it is put back before the comparison; the
  // lookup has to run while it still points at the scratch folder.
  ASSERT_EQ(::chdir(cwd), 0);
  // "/Vids" is no folder here; the default "Documents" is found relative to the folder.
  EXPECT_EQ(places, json::array({place("home", ""), place("documents", "Documents")}));
}

TEST(FmRoots, DrivesFromTheMountTable) {
  // The skipped rows: sysfs, tmpfs and //server/share are no /dev/ devices, /boot and /media lie
  // under none of the three prefixes, and "/dev/sde1 /mnt/" has two fields where three are needed.
  // The repeated USB row gives two drives, since duplicates are kept. \040 becomes a space but
  // \011 stays as written.
  const std::string table =
      "sysfs /sys sysfs rw 0 0\n"
      "/dev/sda2 /boot ext4 rw 0 0\n"
      "/dev/sdb1 /media/u/My\\040Disk vfat rw 0 0\n"
      "tmpfs /mnt/ram tmpfs rw 0 0\n"
      "//server/share /mnt/share cifs rw 0 0\n"
      "/dev/sdc1 /run/media/u/USB ext4 rw 0 0\n"
      "/dev/sdc1 /run/media/u/USB ext4 rw 0 0\n"
      "/dev/sdd1 /mnt/tab\\011name ext4 rw 0 0\n"
      "/dev/sde1 /mnt/\n"
      "/dev/sdf1   /mnt/x   ext4\r\n"
      "/dev/sdg1 /media\n";
  const json drive_root = {{"name", "/"}, {"path", "/"}};
  EXPECT_EQ(drives_from_mounts(table),
            json::array({drive_root,
                         {{"name", "My Disk"}, {"path", "/media/u/My Disk"}},
                         {{"name", "USB"}, {"path", "/run/media/u/USB"}},
                         {{"name", "USB"}, {"path", "/run/media/u/USB"}},
                         {{"name", "tab\\011name"}, {"path", "/mnt/tab\\011name"}},
                         {{"name", "x"}, {"path", "/mnt/x"}}}));
  EXPECT_EQ(drives_from_mounts(""), json::array({drive_root}));
}

TEST(FmRoots, ReplyShape) {
  Scratch s;
  s.file("mounts", "/dev/sdb1 /media/u/Disk ext4 rw 0 0\n");
  auto reply = fm_roots(s.root(), s.at("mounts"));
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["sep"], "/");
  // "/" and the one mounted disk; the table that does not exist, further down, leaves "/" alone.
  EXPECT_EQ((*reply)["drives"].size(), 2u);
  EXPECT_EQ((*reply)["places"], json::array({place("home", s.root())}));
  EXPECT_EQ((*fm_roots(s.root(), s.at("none")))["drives"].size(), 1u);
}

}  // namespace
}  // namespace orlim::fm

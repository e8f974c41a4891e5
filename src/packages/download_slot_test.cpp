/*
 * Runs the upload steps against real files in a scratch folder: begin, append, cancel and the move
 * to a fresh name. Each test gets its own fixture, so none sees a slot that another has filled.
 * The checks combine the answer, the slot's Download and what is on disk, because a refused chunk
 * must leave the last two as they were. Error texts are compared in full, so a reworded message
 * fails here.
 */
#include "packages/download_slot.hpp"
#include "testing/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace orlim {
namespace {

namespace fs = std::filesystem;

class DownloadSlotTest : public ::testing::Test {
 protected:
  ::orlim::testing::ScratchDir scratch{"orlim-slot-test"};
  void SetUp() override {
    root = scratch.path();
    folder = root + "/orlim-plenor";
  }

  Result<std::string> begin(std::string_view name, uint64_t total = 0) {
    return begin_download(slot, root, kPlenorFolderName, name, total);
  }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // A missing folder counts as zero entries, as directory_iterator would throw on it.
  size_t entries() const {
    if (!fs::exists(folder)) return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }

  std::string root, folder;
  PlenorSlot slot;
};

// The table pairs names with the file or the error begin must answer; an accepted row also checks
// the empty file, the stored total and the folder's owner-only mode.
TEST_F(DownloadSlotTest, BeginNames) {
  struct Row {
    const char* name;
    std::string filename;
    std::string error;  // empty: accepted as `file`
    std::string file;
  };
  const Row rows[] = {
      {"Windows path", "C:\\x\\My App (x64).exe", "", "MyAppx64.exe"},
      {"zip", "tool.zip", "unsupported installer kind", ""},
      {"only dots", "...", "bad installer name", ""},
      {"nothing kept", "()[] ", "bad installer name", ""},
      {"129 characters", std::string(125, 'a') + ".deb", "bad installer name", ""},
  };
  for (const auto& row : rows) {
    // Start each row without the folder, or one left by an accepted row would spoil the check that
    // a refused name creates nothing.
    fs::remove_all(folder);
    auto got = begin(row.filename, 7);
    if (row.error.empty()) {
      ASSERT_TRUE(got.ok()) << row.name << ": " << got.error();
      EXPECT_EQ(*got, folder + "/" + row.file) << row.name;
      EXPECT_EQ(fs::file_size(*got), 0u) << row.name;
      ASSERT_TRUE(slot.download.has_value());
      EXPECT_EQ(slot.download->total, 7u);
      EXPECT_EQ(slot.download->received, 0u);
      EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << row.name;
    } else {
      ASSERT_FALSE(got.ok()) << row.name;
      EXPECT_EQ(got.error(), row.error) << row.name;
      EXPECT_FALSE(fs::exists(folder)) << row.name << ": a refused name creates nothing";
    }
  }
}

TEST_F(DownloadSlotTest, Chunks) {
  // No begin yet: good base64 gets as far as the slot check, while malformed text fails ahead of
  // it, which fixes the order of the two errors.
  auto before = append_chunk(slot, "TWFu");
  ASSERT_FALSE(before.ok());
  EXPECT_EQ(before.error(), "no download in progress");
  auto malformed_before = append_chunk(slot, "TW-u");
  ASSERT_FALSE(malformed_before.ok());
  EXPECT_EQ(malformed_before.error(), "bad base64") << "decoding comes first";

  auto path = begin("a.deb");
  ASSERT_TRUE(path.ok()) << path.error();
  struct Row {
    const char* name;
    std::string data;
    std::string error;
    uint64_t received;
    std::string content;
  };
  // Rows share one file, so `received` and `content` are running totals: 3 bytes, then 6, still 6
  // after the refused and empty rows, and 7 once "TQ==" adds one "M".
  const Row rows[] = {
      {"plain", "TWFu", "", 3, "Man"},
      {"white space between symbols", " T W\n\tF u\r\n", "", 6, "ManMan"},
      {"URL-safe alphabet", "-_-_", "bad base64", 6, "ManMan"},
      {"malformed", "TW!u", "bad base64", 6, "ManMan"},
      {"empty text", "", "", 6, "ManMan"},
      {"text after = ignored", "TQ==garbage!", "", 7, "ManManM"},
  };
  for (const auto& row : rows) {
    auto got = append_chunk(slot, row.data);
    if (row.error.empty()) {
      ASSERT_TRUE(got.ok()) << row.name << ": " << got.error();
      EXPECT_EQ(got->received, row.received) << row.name;
    } else {
      ASSERT_FALSE(got.ok()) << row.name;
      EXPECT_EQ(got.error(), row.error) << row.name;
    }
    EXPECT_EQ(slot.download->received, row.received) << row.name;
    EXPECT_EQ(slurp(*path), row.content) << row.name;
  }

  // The slot still names the deleted file, and the append opens it without O_CREAT, so the answer
  // is ENOENT and the count stays at 7.
  fs::remove(*path);
  auto gone = append_chunk(slot, "TWFu");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(slot.download->received, 7u);
  EXPECT_FALSE(fs::exists(*path)) << "a chunk never creates the file";
}

TEST_F(DownloadSlotTest, SecondBegin) {
  auto first = begin("one.deb");
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(append_chunk(slot, "TWFu").ok());

  auto other = begin("two.deb");
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(append_chunk(slot, "TQ").ok());
  EXPECT_EQ(slurp(*first), "Man") << "the first file stays as it was";
  EXPECT_EQ(slurp(*other), "M");

  auto same = begin("two.deb");
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(*same, *other);
  EXPECT_EQ(slurp(*other), "") << "a same-name begin empties the file";
  // The count restarts because begin stores a whole new Download, even for the same path.
  EXPECT_EQ(slot.download->received, 0u);
}

TEST_F(DownloadSlotTest, CancelTwice) {
  auto path = begin("one.AppImage");
  ASSERT_TRUE(path.ok());
  cancel_download(slot);
  EXPECT_FALSE(slot.download.has_value());
  EXPECT_FALSE(fs::exists(*path));
  // With the slot empty, cancel returns before it touches the disk, so a repeat changes nothing.
  cancel_download(slot);
  EXPECT_FALSE(slot.download.has_value());
  auto after = append_chunk(slot, "TWFu");
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), "no download in progress");
}

TEST_F(DownloadSlotTest, UntrustedFolders) {
  const std::string outside = root + "/outside";
  fs::create_directory(outside);
  struct Row {
    const char* name;
    std::function<bool()> plant;  // false: the row does not apply here
    std::string error;
  };
  const Row rows[] = {
      {"folder open to everyone",
       [&] {
         fs::create_directory(folder);
         // chmod sets the bits regardless of the umask, which could otherwise cut down the mode
         // create_directory asks for.
         return ::chmod(folder.c_str(), 0777) == 0;
       },
       "orlim-plenor: not a private folder (writable by group or others)"},
      {"folder owned by another user",
       [&] {
         fs::create_directory(folder);
         ::chmod(folder.c_str(), 0700);
         // Giving a folder to another user takes root, so without it the row is skipped; the id
         // only has to differ from the caller's own.
         return geteuid() == 0 && ::chown(folder.c_str(), 65534, 65534) == 0;
       },
       "orlim-plenor: not a private folder (owned by another user)"},
      {"folder is a symlink",
       [&] {
         fs::create_directory_symlink(outside, folder);
         return true;
       },
       "orlim-plenor: not a private folder (a symbolic link)"},
      {"planted symlink inside",
       [&] {
         fs::create_directory(folder);
         ::chmod(folder.c_str(), 0700);
         // The link's target does not exist, so an O_CREAT open that followed it would make
         // victim.deb in `outside`, and the is_empty check below would see it.
         fs::create_symlink(outside + "/victim.deb", folder + "/x.deb");
         return true;
       },
       "Too many levels of symbolic links (os error 40)"},
  };
  for (const auto& row : rows) {
    // remove_all deletes a symbolic link itself and not what it points to, so `outside` lasts
    // through every row.
    fs::remove_all(folder);
    if (!row.plant()) {
      std::cout << "skipped (needs root): " << row.name << "\n";
      continue;
    }
    auto got = begin("x.deb");
    ASSERT_FALSE(got.ok()) << row.name;
    EXPECT_EQ(got.error(), row.error) << row.name;
    EXPECT_FALSE(slot.download.has_value()) << row.name;
    EXPECT_TRUE(fs::is_empty(outside)) << row.name << ": nothing written through it";
  }
}

// A chunk re-checks the folder: a folder swapped for a symlink after begin gets nothing.
TEST_F(DownloadSlotTest, ChunkRechecksTheFolder) {
  auto path = begin("x.deb");
  ASSERT_TRUE(path.ok());
  const std::string outside = root + "/outside";
  fs::create_directory(outside);
  // A file of the same name waits behind the link: if the folder were followed, the append would
  // succeed and turn "A" into "AMan".
  std::ofstream(outside + "/x.deb").put('A');
  fs::remove_all(folder);
  fs::create_directory_symlink(outside, folder);
  auto got = append_chunk(slot, "TWFu");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "orlim-plenor: not a private folder (a symbolic link)");
  EXPECT_EQ(slurp(outside + "/x.deb"), "A");
}

TEST_F(DownloadSlotTest, FreshNames) {
  auto path = begin("pkg.deb");
  ASSERT_TRUE(path.ok());
  ASSERT_TRUE(append_chunk(slot, "TWFu").ok());
  auto dir = open_private_dir(root, kPlenorFolderName);
  ASSERT_TRUE(dir.ok());
  auto moved = move_to_fresh_name(*dir, "pkg.deb");
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(moved->front(), '.');
  EXPECT_TRUE(moved->ends_with("-pkg.deb"));
  EXPECT_FALSE(fs::exists(*path));
  EXPECT_EQ(slurp(folder + "/" + *moved), "Man");
  EXPECT_EQ(entries(), 1u) << "the placeholder is gone";
  // The first move took pkg.deb away, so the rename has no source and its error is passed on.
  auto again = move_to_fresh_name(*dir, "pkg.deb");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace orlim

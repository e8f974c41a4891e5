#include "base/tree_walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/unique_fd.hpp"
#include "testing/deep_tree.hpp"
#include "testing/files.hpp"

namespace orlim {
namespace {

using ::orlim::testing::chain_path;
using ::orlim::testing::make_chain;

size_t open_descriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

struct DeepScratch {
  ~DeepScratch() { ::orlim::testing::remove_deep(dir.path()); }
  ::orlim::testing::ScratchDir dir{"orlim-walk"};
};

std::string named_d(size_t) { return "d"; }

TEST(TreeWalk, HoldsFewDescriptorsHoweverDeep) {
  DeepScratch s;
  // 1,100 levels, each with a side folder that waits while the walk goes deeper.
  ASSERT_TRUE(make_chain(s.dir.path(), 1100, named_d, [](int fd, size_t) { ::mkdirat(fd, "side", 0755); }));
  const size_t before = open_descriptors();
  std::optional<TreeWalk> walk = TreeWalk::open(s.dir.path(), FollowLinks::No);
  ASSERT_TRUE(walk);
  size_t folders = 0, most_open = 0, deepest = 0;
  std::string deepest_path;
  do {
    ++folders;
    most_open = std::max(most_open, open_descriptors() - before);
    if (walk->depth() > deepest) {
      deepest = walk->depth();
      deepest_path = walk->path_of();
    }
    ASSERT_TRUE(walk->list([&](std::string_view name, unsigned char) {
      walk->pend(std::string(name));
      return true;
    }));
  } while (walk->next_folder([](int e) { ADD_FAILURE() << "missed a folder: errno " << e; }));
  EXPECT_EQ(folders, 1 + 1100 + 1101);  // the start, the chain, a side folder on every level
  EXPECT_LE(most_open, TreeWalk::kMaxOpen);
  EXPECT_EQ(deepest, 1101u);
  EXPECT_EQ(deepest_path, chain_path(s.dir.path(), 1100, named_d, "side"));
  walk.reset();
  EXPECT_EQ(open_descriptors(), before);
}

// The walk goes into a/l (a link to far/t), 20 levels below it, and back: it must come
// back to the very folder "a" it left, or say it cannot.
TEST(TreeWalk, ComesBackOnlyToTheFoldersItEntered) {
  struct Row {
    const char* why;
    bool swap_a;
  };
  for (const Row& r : {Row{"unchanged", false}, Row{"a swapped meanwhile", true}}) {
    DeepScratch s;
    const std::string root = s.dir.path();
    std::filesystem::create_directories(root + "/a/later");
    std::filesystem::create_directories(root + "/far/t");
    std::filesystem::create_symlink(root + "/far/t", root + "/a/l");
    ASSERT_TRUE(make_chain(root + "/far/t", 20, named_d));
    auto walk = TreeWalk::open(root, FollowLinks::Yes);
    ASSERT_TRUE(walk);
    ASSERT_EQ(walk->enter("a"), TreeWalk::Entered::Yes);
    const FolderId a = walk->id();
    walk->pend("later");
    ASSERT_EQ(walk->enter("l"), TreeWalk::Entered::Yes);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(walk->enter("d"), TreeWalk::Entered::Yes) << i;
    if (r.swap_a) {
      std::filesystem::rename(root + "/a", root + "/a-old");
      std::filesystem::create_directories(root + "/a/later");
    }
    for (int i = 0; i < 21; ++i) walk->leave();
    ASSERT_EQ(walk->depth(), 1u) << r.why;
    std::vector<int> missed;
    const bool entered = walk->next_folder([&](int e) { missed.push_back(e); });
    if (r.swap_a) {
      EXPECT_FALSE(entered) << r.why;
      EXPECT_EQ(missed, std::vector<int>{ESTALE}) << r.why;
    } else {
      EXPECT_TRUE(entered) << r.why;
      EXPECT_TRUE(missed.empty()) << r.why;
      EXPECT_EQ(walk->path_of(), root + "/a/later");
      walk->leave();
      EXPECT_EQ(walk->id(), a);
    }
  }
}

TEST(TreeWalk, LoopsLinksAndNonFolders) {
  ::orlim::testing::ScratchDir s{"orlim-walk"};
  std::filesystem::create_directories(s.sub("x/y"));
  std::filesystem::create_symlink("..", s.sub("x/up"));
  std::filesystem::create_symlink("y", s.sub("x/to-y"));
  ::orlim::testing::write_file(s.sub("x/file"), "", 0644);
  ASSERT_EQ(::mkfifo(s.sub("x/pipe").c_str(), 0600), 0);
  struct Row {
    const char* name;
    FollowLinks follow;
    TreeWalk::Entered entered;
    int error;
  };
  const Row rows[] = {
      {"y", FollowLinks::No, TreeWalk::Entered::Yes, 0},
      {"up", FollowLinks::Yes, TreeWalk::Entered::Loop, 0},
      {"up", FollowLinks::No, TreeWalk::Entered::Failed, ENOTDIR},
      {"to-y", FollowLinks::Yes, TreeWalk::Entered::Yes, 0},
      {"file", FollowLinks::Yes, TreeWalk::Entered::Failed, ENOTDIR},
      {"pipe", FollowLinks::Yes, TreeWalk::Entered::Failed, ENOTDIR},  // never opened, so never waits
      {"missing", FollowLinks::Yes, TreeWalk::Entered::Failed, ENOENT},
  };
  for (const Row& r : rows) {
    auto walk = TreeWalk::open(s.path(), r.follow);
    ASSERT_TRUE(walk);
    ASSERT_EQ(walk->enter("x"), TreeWalk::Entered::Yes);
    errno = 0;
    EXPECT_EQ(walk->enter(r.name), r.entered) << r.name;
    if (r.entered == TreeWalk::Entered::Failed) {
      EXPECT_EQ(errno, r.error) << r.name;
    }
    EXPECT_EQ(walk->depth(), r.entered == TreeWalk::Entered::Yes ? 2u : 1u) << r.name;
  }
  errno = 0;
  EXPECT_FALSE(TreeWalk::open(s.sub("x/file"), FollowLinks::Yes));
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_FALSE(TreeWalk::open(s.sub("x") + std::string("\0", 1), FollowLinks::Yes));
  EXPECT_EQ(errno, EINVAL);
}

TEST(TreeWalk, PathTexts) {
  ::orlim::testing::ScratchDir s{"orlim-walk"};
  std::filesystem::create_directories(s.sub("a/b"));
  struct Row {
    std::string root, name, path;
  };
  const Row rows[] = {
      {s.path(), "", s.sub("a/b")},
      {s.path() + "/", "", s.sub("a/b")},
      {s.path() + "//", "n", s.path() + "//a/b/n"},
  };
  for (const Row& r : rows) {
    auto walk = TreeWalk::open(r.root, FollowLinks::No);
    ASSERT_TRUE(walk);
    ASSERT_EQ(walk->enter("a"), TreeWalk::Entered::Yes);
    ASSERT_EQ(walk->enter("b"), TreeWalk::Entered::Yes);
    EXPECT_EQ(walk->path_of(r.name), r.path) << r.root;
  }
}

TEST(TreeWalk, PendingNamesComeInListingOrder) {
  ::orlim::testing::ScratchDir s{"orlim-walk"};
  for (const char* n : {"one", "two", "three"}) ::orlim::testing::write_file(s.sub(n), "", 0644);
  auto walk = TreeWalk::open(s.path(), FollowLinks::No);
  ASSERT_TRUE(walk);
  std::vector<std::string> listed, taken;
  ASSERT_TRUE(walk->list([&](std::string_view n, unsigned char) {
    listed.emplace_back(n);
    return true;
  }));
  ASSERT_TRUE(walk->pend_listing());
  while (auto n = walk->take_pending()) taken.push_back(*n);
  EXPECT_EQ(listed.size(), 3u);
  EXPECT_EQ(taken, listed);
}

TEST(FolderLiesIn, GoesUpByDotDot) {
  ::orlim::testing::ScratchDir s{"orlim-walk"};
  std::filesystem::create_directories(s.sub("a/b/c"));
  std::filesystem::create_directories(s.sub("other"));
  const auto id_of = [](const std::string& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return folder_id(st);
  };
  struct Row {
    std::string inner, outer;
    bool lies_in;
  };
  const Row rows[] = {
      {s.sub("a/b/c"), s.sub("a"), true},
      {s.sub("a"), s.sub("a"), true},
      {s.sub("a"), s.sub("a/b"), false},
      {s.sub("other"), s.sub("a"), false},
      {s.sub("a/b/c"), "/", true},
  };
  for (const Row& r : rows) {
    UniqueFd fd(::open(r.inner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    EXPECT_EQ(folder_lies_in(fd.get(), id_of(r.outer)), r.lies_in) << r.inner << " in " << r.outer;
  }
}

// Paths longer than the kernel takes in one call resolve as that one call would: links
// and ".." anywhere, also across the places where the path is cut.
TEST(OpenatLong, ResolvesLongPathsAsOneCallWould) {
  DeepScratch s;
  const auto named_dd = [](size_t) { return std::string("dd"); };
  // Each of 1,600 levels holds "n" with its level number; level 1,000 also "up" -> "..".
  ASSERT_TRUE(make_chain(s.dir.path(), 1600, named_dd, [](int fd, size_t level) {
    ::orlim::testing::put_at(fd, "n", std::to_string(level));
    if (level == 1000) (void)!::symlinkat("..", fd, "up");
  }));
  const auto level_text = [](const std::string& path) {
    UniqueFd fd(openat_long(AT_FDCWD, path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return "errno " + std::to_string(errno);
    char buf[16] = {};
    return std::string(buf, static_cast<size_t>(std::max<ssize_t>(0, ::read(fd.get(), buf, sizeof buf))));
  };
  std::string ups;
  for (int i = 0; i < 700; ++i) ups += "../";
  std::string downs;
  for (int i = 0; i < 550; ++i) downs += "dd/";
  const struct {
    std::string path;
    std::string text;
  } rows[] = {
      {chain_path(s.dir.path(), 1600, named_dd, "n"), "1600"},
      {chain_path(s.dir.path(), 1600, named_dd, "../n"), "1599"},
      {chain_path(s.dir.path(), 1600, named_dd) + "/" + ups + "n", "900"},
      {chain_path(s.dir.path(), 1000, named_dd, "up/") + downs + "n", "1549"},
      {chain_path(s.dir.path(), 1600, named_dd, "missing"), "errno " + std::to_string(ENOENT)},
      {chain_path(s.dir.path(), 2, named_dd, std::string(300, 'x')), "errno " + std::to_string(ENAMETOOLONG)},
      {chain_path(s.dir.path(), 3, named_dd, "n"), "3"},
  };
  for (const auto& row : rows) EXPECT_EQ(level_text(row.path), row.text) << row.path.size();
  EXPECT_GT(rows[0].path.size(), size_t{PATH_MAX});
}

}  // namespace
}  // namespace orlim

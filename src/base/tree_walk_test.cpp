/*
 * Checks the tree walk, the folder stack it stands on, the climb through ".." and the opening of
 * long paths against real folders on disk. A test builds its tree in a scratch folder, runs the
 * code and compares events, depths, path texts or errno with values worked out beforehand. For the
 * order of a walk, events_of turns it into a list of texts, and the expected list is derived from
 * what listed reads from the same folder, because listing order is up to the file system.
 * Descriptors are counted for the whole process, so nothing else may open or close files while the
 * count is compared.
 */
#include "base/tree_walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The iterator holds a descriptor on /proc/self/fd while it counts, so the result includes that
// one too. Callers compare two counts, where it cancels out; a single count means little by
// itself.
size_t open_descriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A destructor's body runs before its members are destroyed, so remove_deep takes the deep chain
// away while dir still exists, and ScratchDir then finds only what is left.
struct DeepScratch {
  ~DeepScratch() { ::orlim::testing::remove_deep(dir.path()); }
  ::orlim::testing::ScratchDir dir{"orlim-walk"};
};

// Gives the same name whatever the level, so a test can go down a chain by entering "d" again and
// again without tracking where it is.
std::string named_d(size_t) { return "d"; }

TEST(TreeWalk, HoldsFewDescriptorsHoweverDeep) {
  DeepScratch s;
  // 1,100 levels, each with a side folder that waits while the walk goes deeper.
  ASSERT_TRUE(make_chain(s.dir.path(), 1100, named_d, [](int fd, size_t) { ::mkdirat(fd, "side", 0755); }));
  for (const WalkOrder order : {WalkOrder::ItemsFirst, WalkOrder::PreOrder}) {
    // Taken before the walk opens anything, so the start folder's descriptor counts against the
    // limit as well.
    const size_t before = open_descriptors();
    std::optional<TreeWalk> walk = TreeWalk::open(s.dir.path(), {.order = order});
    ASSERT_TRUE(walk);
    size_t entered = 0, left = 0, most_open = 0, deepest = 0;
    std::string deepest_path;
    while (const auto entry = walk->next()) {
      // Sampled between calls of next(), so it sees what the walk keeps, not what it may open and
      // close within one call. The subtraction is unsigned and relies on the walk holding at least
      // its start folder.
      most_open = std::max(most_open, open_descriptors() - before);
      if (entry->event == WalkEvent::Entered) ++entered;
      if (entry->event == WalkEvent::Left) ++left;
      if (entry->event == WalkEvent::Unreadable) ADD_FAILURE() << "missed a folder: errno " << entry->error;
      // Strictly greater, so the path text is built only when a new depth is reached: about 1,100
      // times here instead of once for each of several thousand entries.
      if (walk->depth() > deepest) {
        deepest = walk->depth();
        deepest_path = walk->path_of();
      }
    }
    EXPECT_EQ(entered, 1100u + 1101u);  // the chain, a side folder on every level
    // The start folder gives neither event, which is why the 2,201 leaves it out and why the two
    // counts must match when the walk has ended.
    EXPECT_EQ(left, entered);
    EXPECT_LE(most_open, TreeWalk::kMaxOpen);
    // The 1,100 chain folders plus the side folder in the last of them.
    EXPECT_EQ(deepest, 1101u);
    EXPECT_EQ(deepest_path, chain_path(s.dir.path(), 1100, named_d, "side"));
    // Destroys the walk now, since it would otherwise live to the end of the loop body and its
    // descriptors would still be counted on the next line.
    walk.reset();
    EXPECT_EQ(open_descriptors(), before);
  }
}

// The stack goes into a/l (a link to far/t), 20 levels below it, and back: it must come
// back to the very folder "a" it left, or say it cannot.
TEST(FolderStack, ComesBackOnlyToTheFoldersItEntered) {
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
    // With room for 6 descriptors and 23 folders on the path (the start, a, l and twenty d), "a"
    // is let go on the way down. Since "l" leads to far/t, whose ".." is far, the way back to "a"
    // cannot go through ".." and has to use its name from a folder still held.
    auto stack = FolderStack::open(root, FollowLinks::Yes, 6);
    ASSERT_TRUE(stack);
    ASSERT_EQ(stack->enter("a"), FolderStack::Entered::Yes);
    const FolderId a = stack->id();
    EXPECT_FALSE(stack->linked());
    ASSERT_EQ(stack->enter("l"), FolderStack::Entered::Yes);
    EXPECT_TRUE(stack->linked());
    for (int i = 0; i < 20; ++i) ASSERT_EQ(stack->enter("d"), FolderStack::Entered::Yes) << i;
    EXPECT_TRUE(stack->linked()) << "below a link";
    if (r.swap_a) {
      // Renamed and not deleted: the old folder keeps its inode in use, so the new "a" cannot be
      // given the same number and pass for it. The new one also holds "later", so only the
      // identity check can make the enter below fail.
      std::filesystem::rename(root + "/a", root + "/a-old");
      std::filesystem::create_directories(root + "/a/later");
    }
    // Twenty times out of d and once out of l, from depth 22 to depth 1. leave() returns nothing,
    // so a folder that cannot be reached again shows only at the next enter.
    for (int i = 0; i < 21; ++i) stack->leave();
    ASSERT_EQ(stack->depth(), 1u) << r.why;
    errno = 0;
    const auto entered = stack->enter("later");
    if (r.swap_a) {
      EXPECT_EQ(entered, FolderStack::Entered::Failed) << r.why;
      EXPECT_EQ(errno, ESTALE) << r.why;
    } else {
      EXPECT_EQ(entered, FolderStack::Entered::Yes) << r.why;
      EXPECT_EQ(stack->path_of(), root + "/a/later");
      stack->leave();
      EXPECT_EQ(stack->id(), a);
    }
  }
}

TEST(FolderStack, LoopsLinksAndNonFolders) {
  ::orlim::testing::ScratchDir s{"orlim-walk"};
  std::filesystem::create_directories(s.sub("x/y"));
  // The link text resolves from x, so "up" is the start folder, an ancestor of x, and "to-y" below
  // is x/y, which is not on the path when the stack stands in x.
  std::filesystem::create_symlink("..", s.sub("x/up"));
  std::filesystem::create_symlink("y", s.sub("x/to-y"));
  ::orlim::testing::write_file(s.sub("x/file"), "", 0644);
  ASSERT_EQ(::mkfifo(s.sub("x/pipe").c_str(), 0600), 0);
  struct Row {
    const char* name;
    FollowLinks follow;
    FolderStack::Entered entered;
    int error;
  };
  const Row rows[] = {
      {"y", FollowLinks::No, FolderStack::Entered::Yes, 0},
      {"up", FollowLinks::Yes, FolderStack::Entered::Loop, 0},
      {"up", FollowLinks::No, FolderStack::Entered::Failed, ENOTDIR},
      {"to-y", FollowLinks::Yes, FolderStack::Entered::Yes, 0},
      {"file", FollowLinks::Yes, FolderStack::Entered::Failed, ENOTDIR},
      {"pipe", FollowLinks::Yes, FolderStack::Entered::Failed, ENOTDIR},  // never opened, so never waits
      {"missing", FollowLinks::Yes, FolderStack::Entered::Failed, ENOENT},
  };
  for (const Row& r : rows) {
    auto stack = FolderStack::open(s.path(), r.follow);
    ASSERT_TRUE(stack);
    ASSERT_EQ(stack->enter("x"), FolderStack::Entered::Yes);
    errno = 0;
    EXPECT_EQ(stack->enter(r.name), r.entered) << r.name;
    // errno has a meaning only for Failed, so the rows for Yes and Loop leave it unchecked.
    if (r.entered == FolderStack::Entered::Failed) {
      EXPECT_EQ(errno, r.error) << r.name;
    }
    // The start is depth 0 and x depth 1, so y makes 2. A loop or a failure must leave x current,
    // ready for another enter.
    EXPECT_EQ(stack->depth(), r.entered == FolderStack::Entered::Yes ? 2u : 1u) << r.name;
  }
  errno = 0;
  EXPECT_FALSE(TreeWalk::open(s.sub("x/file")));
  EXPECT_EQ(errno, ENOTDIR);
  // The length argument keeps the NUL; from a plain C string the suffix would be empty. Read as a
  // C string the whole text ends at "x", a folder that exists, so without a check for NUL the open
  // would succeed.
  EXPECT_FALSE(TreeWalk::open(s.sub("x") + std::string("\0", 1)));
  EXPECT_EQ(errno, EINVAL);
}

TEST(FolderStack, PathTexts) {
  ::orlim::testing::ScratchDir s{"orlim-walk"};
  std::filesystem::create_directories(s.sub("a/b"));
  struct Row {
    std::string root, name, path;
  };
  // The start text is joined as given, not normalized: one slash at its end is not doubled, and
  // two stay two.
  const Row rows[] = {
      {s.path(), "", s.sub("a/b")},
      {s.path() + "/", "", s.sub("a/b")},
      {s.path() + "//", "n", s.path() + "//a/b/n"},
  };
  for (const Row& r : rows) {
    auto stack = FolderStack::open(r.root, FollowLinks::No);
    ASSERT_TRUE(stack);
    ASSERT_EQ(stack->enter("a"), FolderStack::Entered::Yes);
    ASSERT_EQ(stack->enter("b"), FolderStack::Entered::Yes);
    EXPECT_EQ(stack->path_of(r.name), r.path) << r.root;
  }
}

// The events of a walk, one text each: "+d" entered, "-d" left, "d" an item ("d/" when
// the walk takes it for a folder), "loop d", "seen d", "unreadable d".
std::vector<std::string> events_of(const std::string& root, const WalkOptions& options) {
  std::vector<std::string> out;
  auto walk = TreeWalk::open(root, options);
  // The failure becomes an entry of the list, so a comparison with the expected events fails and
  // prints the errno.
  if (!walk) return {"cannot open: errno " + std::to_string(errno)};
  while (const auto e = walk->next()) {
    // Copied, because the view is valid only until the next call of next().
    const std::string name(e->name);
    switch (e->event) {
      case WalkEvent::Item:
        out.push_back(name + (e->folder ? "/" : ""));
        break;
      case WalkEvent::Entered:
        out.push_back("+" + name);
        break;
      case WalkEvent::Left:
        out.push_back("-" + name);
        break;
      case WalkEvent::Loop:
        out.push_back("loop " + name);
        break;
      case WalkEvent::Seen:
        out.push_back("seen " + name);
        break;
      case WalkEvent::Unreadable:
        out.push_back("unreadable " + name);
        break;
    }
  }
  return out;
}

// The names of a folder in the order its listing gives them.
std::vector<std::string> listed(const std::string& folder) {
  std::vector<std::string> out;
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
  // function that returns one.
  EXPECT_TRUE(list_folder(fd.get(), [&](std::string_view n, unsigned char) {
    out.emplace_back(n);
    return true;
  }));
  return out;
}

TEST(TreeWalk, ItemsFirstOrPreOrder) {
  ::orlim::testing::ScratchDir s{"orlim-walk"};
  // root: file f, folders a and b; a holds file g; b is empty.
  std::filesystem::create_directories(s.sub("a"));
  std::filesystem::create_directories(s.sub("b"));
  ::orlim::testing::write_file(s.sub("f"), "", 0644);
  ::orlim::testing::write_file(s.sub("a/g"), "", 0644);
  const auto top = listed(s.path());
  ASSERT_EQ(top.size(), 3u);
  // Both expected lists follow the listing. If it gives b, f, a, then items first is "b/ f a/ +a g
  // -a +b -b" and pre-order is "+b -b f +a g -a".
  std::vector<std::string> items_first, pre_order;
  std::vector<std::string> subfolders;
  for (const auto& n : top) {
    items_first.push_back(n == "f" ? n : n + "/");
    if (n != "f") subfolders.push_back(n);
    if (n == "f") {
      pre_order.push_back("f");
    } else {
      pre_order.push_back("+" + n);
      if (n == "a") pre_order.push_back("g");
      pre_order.push_back("-" + n);
    }
  }
  // Subfolders: the one listed last first.
  for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) {
    items_first.push_back("+" + *it);
    if (*it == "a") items_first.push_back("g");
    items_first.push_back("-" + *it);
  }
  EXPECT_EQ(events_of(s.path(), {.order = WalkOrder::ItemsFirst}), items_first);
  EXPECT_EQ(events_of(s.path(), {.order = WalkOrder::PreOrder}), pre_order);
}

TEST(TreeWalk, LinksFollowedAndFannedOut) {
  ::orlim::testing::ScratchDir s{"orlim-walk"};
  // L1 … L6 side by side; each of L1 … L5 holds two links to the next, L6 one file.
  // With every link entered the file is reached 2^5 times, otherwise once.
  const std::string levels = s.sub("levels");
  for (int i = 1; i <= 6; ++i) std::filesystem::create_directories(levels + "/L" + std::to_string(i));
  for (int i = 1; i <= 5; ++i) {
    for (const char* l : {"a", "b"})
      std::filesystem::create_symlink("../L" + std::to_string(i + 1), levels + "/L" + std::to_string(i) + "/" + l);
  }
  ::orlim::testing::write_file(levels + "/L6/x", "", 0644);
  // Beside them: a real folder d reached directly and through a link, and a link back up.
  std::filesystem::create_directories(s.sub("walk/d"));
  ::orlim::testing::write_file(s.sub("walk/d/f"), "", 0644);
  std::filesystem::create_symlink("d", s.sub("walk/to-d"));
  std::filesystem::create_symlink("..", s.sub("walk/d/up"));
  const auto count = [](const std::vector<std::string>& events, const std::string& what) {
    return std::count(events.begin(), events.end(), what);
  };
  struct Row {
    const char* why;
    bool once;
    long x, seen;
  };
  // With once set, the first way down goes through one link on each level to L6 and gives x. On
  // the way back, the second link in each of L5 to L1 leads to a folder already entered, which
  // makes 5 seen.
  for (const Row& r : {Row{"every link", false, 32, 0}, Row{"linked folders once", true, 1, 5}}) {
    const auto events = events_of(levels + "/L1", {.follow = FollowLinks::Yes, .order = WalkOrder::PreOrder,
                                                    .linked_folders_once = r.once});
    EXPECT_EQ(count(events, "x"), r.x) << r.why;
    long seen = 0;
    // rfind with position 0 tests for the prefix alone, and the comparison adds 0 or 1.
    for (const auto& e : events) seen += e.rfind("seen ", 0) == 0;
    EXPECT_EQ(seen, r.seen) << r.why;
    // Once directly and once through the link: both times, in either order.
    const auto both = events_of(s.sub("walk"), {.follow = FollowLinks::Yes, .order = WalkOrder::PreOrder,
                                                .linked_folders_once = r.once});
    // Entering d directly does not use up its one visit through a link, so f comes twice even with
    // once set.
    EXPECT_EQ(count(both, "f"), 2) << r.why;
    // "up" leads to the walk's start folder, which is on the path both times, so it is told as a
    // loop and not as seen.
    EXPECT_EQ(count(both, "loop up"), 2) << r.why;
  }
  // Without following, a link is an item like any other.
  const auto plain = events_of(s.sub("walk"), {.order = WalkOrder::PreOrder});
  // The text is "to-d" without a slash, so the link is not taken for a folder, and f is reached
  // only through d.
  EXPECT_EQ(count(plain, "to-d"), 1);
  EXPECT_EQ(count(plain, "f"), 1);
}

TEST(TreeWalk, PreOrderGivesItemsInListingOrder) {
  ::orlim::testing::ScratchDir s{"orlim-walk"};
  for (const char* n : {"one", "two", "three"}) ::orlim::testing::write_file(s.sub(n), "", 0644);
  // With files alone the events are the bare names, so the two lists compare directly. Pre-order
  // keeps its pending items with the next one last, and this shows they still come out in listing
  // order.
  EXPECT_EQ(events_of(s.path(), {.order = WalkOrder::PreOrder}), listed(s.path()));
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
  // A folder lies in itself, but not in its own subfolder. The last row climbs to "/", whose ".."
  // is itself, so the root has to be compared before the climb ends.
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
    // A failure here is left to the row that goes through "up/", which would then not find its
    // file.
    if (level == 1000) (void)!::symlinkat("..", fd, "up");
  }));
  const auto level_text = [](const std::string& path) {
    UniqueFd fd(openat_long(AT_FDCWD, path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return "errno " + std::to_string(errno);
    char buf[16] = {};
    // A failed read gives -1, which is clamped to an empty text and so matches no row.
    return std::string(buf, static_cast<size_t>(std::max<ssize_t>(0, ::read(fd.get(), buf, sizeof buf))));
  };
  std::string ups;
  for (int i = 0; i < 700; ++i) ups += "../";
  std::string downs;
  for (int i = 0; i < 550; ++i) downs += "dd/";
  // The text tells which folder was reached: 1600 less 700 steps up is 900, and "up" from 1000 is
  // 999, plus 550 steps down is 1549. The name of 300 bytes is over the limit for one name though
  // its path is short, and the last row is short enough for a single call.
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
  // Labelled by size, since many of these paths run to thousands of bytes.
  for (const auto& row : rows) EXPECT_EQ(level_text(row.path), row.text) << row.path.size();
  // At three bytes a level, 1,600 levels come to 4,800 bytes before the scratch path is added,
  // above the 4,096 of Linux. Fewer levels or shorter names could let the rows pass without a path
  // ever being cut.
  EXPECT_GT(rows[0].path.size(), size_t{PATH_MAX});
}

}  // namespace
}  // namespace orlim

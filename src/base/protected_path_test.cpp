/*
 * Walks real folders and links with reach_protected and checks which folder it ends in, which name
 * is left over, or which error it gives. Results and expectations are turned into the same text,
 * device and inode plus name, so different routes to one folder compare equal. Cases about links
 * of other accounts need root to create them and are skipped without it. The last test goes deeper
 * than one path text can reach, so it identifies folders by reading small files through the
 * returned descriptor.
 */
#include "base/protected_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/child.hpp"
#include "testing/deep_tree.hpp"
#include "testing/files.hpp"

namespace orlim {
namespace {

namespace fs = std::filesystem;

// Another account, which root can give links to with lchown.
constexpr uid_t kOther = 4242;

// A new link belongs to the effective user, so the owner is changed just when another is wanted.
// lchown acts on the link itself, which also works when its target does not exist. A relative
// `target` is stored as given and counts from the link's folder.
void link_as(const std::string& target, const std::string& at, uid_t owner) {
  ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
  if (owner != ::geteuid()) {
    ASSERT_EQ(::lchown(at.c_str(), owner, owner), 0) << at;
  }
}

// Where a reached name lives, as the test sees it: the folder's identity, or the error.
std::string where(const Result<ReachedName>& r) {
  if (!r) return r.error();
  struct stat st {};
  if (::fstat(r->folder.get(), &st) != 0) return "fstat failed";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + " " + r->name;
}

// The expected side of `where`, in the same format but found by a plain stat. A folder that is
// missing yields a text no result can equal, so a mistake in a row shows up as a failure.
std::string folder_of(const std::string& path, const std::string& name) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "no folder " + path;
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + " " + name;
}

class ReachProtected : public ::testing::Test {
 public:
  // Public because the rows' lambdas call it through a reference to this base class, and protected
  // access from the derived test class does not extend to that.
  std::string p(const std::string& rel) const { return scratch_.sub(rel); }

 protected:
  void SetUp() override {
    fs::create_directories(p("a/b"));
    fs::create_directories(p("a/c"));
    orlim::testing::write_file(p("a/b/f"), "f", 0644);
    orlim::testing::write_file(p("file"), "x", 0644);
  }
  orlim::testing::ScratchDir scratch_{"orlim-reach"};
};

TEST_F(ReachProtected, FollowsOnlyTheUsersAndRootsLinks) {
  struct Row {
    const char* name;
    // Left empty by rows that need no link, so it is tested before it is called.
    std::function<void(const ReachProtected&)> make;  // links, in the scratch folder
    std::string path;                                 // below the scratch folder
    std::string folder;                               // the folder expected, below the scratch folder
    std::string leaf;                                 // and the name in it; or the error when folder is empty
    bool needs_root = false;
  };
  const uid_t me = ::geteuid();
  const std::vector<Row> rows = {
      {"a plain path", {}, "a/b/f", "a/b", "f"},
      {"a missing name", {}, "a/b/new", "a/b", "new"},
      {"a missing folder on the way", {}, "a/x/f", "", "No such file or directory (os error 2)"},
      {"a file on the way", {}, "file/f", "", "Not a directory (os error 20)"},
      {"a trailing slash names the folder", {}, "a/b/", "a/b", "."},
      {"a file with a trailing slash", {}, "file/", "", "Not a directory (os error 20)"},
      {"\"..\" goes up from the folder reached", {}, "a/b/../c/f", "a/c", "f"},
      {"the user's link in a parent", [me](auto& t) { link_as("a/b", t.p("lb"), me); }, "lb/f", "a/b", "f"},
      {"the user's link at the name", [me](auto& t) { link_as(t.p("a/b/f"), t.p("lf"), me); }, "lf", "a/b", "f"},
      {"the user's dangling link at the name", [me](auto& t) { link_as("a/c/new", t.p("ld"), me); }, "ld", "a/c",
       "new"},
      {"\"..\" after a link goes up from its target", [me](auto& t) { link_as("a/b", t.p("lb"), me); },
       "lb/../c/x", "a/c", "x"},
      {"a relative target starts at the link's folder", [me](auto& t) { link_as("../b/f", t.p("a/c/up"), me); },
       "a/c/up", "a/b", "f"},
      {"a link to a folder, with a trailing slash", [me](auto& t) { link_as("a/b", t.p("lb"), me); }, "lb/", "a/b",
       "."},
      {"a link to itself", [me](auto& t) { link_as("loop", t.p("loop"), me); }, "loop", "",
       "Too many levels of symbolic links (os error 40)"},
      {"a link of root's", [](auto& t) { link_as("a/b", t.p("lr"), 0); }, "lr/f", "a/b", "f", true},
      {"another account's link in a parent", [](auto& t) { link_as("a/b", t.p("lo"), kOther); }, "lo/f", "",
       "Permission denied (os error 13)", true},
      {"another account's link at the name", [](auto& t) { link_as(t.p("a/b/f"), t.p("lo"), kOther); }, "lo", "",
       "Permission denied (os error 13)", true},
      {"another account's dangling link at the name", [](auto& t) { link_as("a/c/new", t.p("lo"), kOther); }, "lo",
       "", "Permission denied (os error 13)", true},
      {"another account's link along the user's link's target",
       [me](auto& t) {
         // The user's "lf" leads to "a/c/lo/f", whose middle step is the other account's link. The
         // folder behind it, "../b" seen from a/c, does exist, so the owner is the sole reason for
         // the refusal.
         link_as("../b", t.p("a/c/lo"), kOther);
         link_as("a/c/lo/f", t.p("lf"), me);
       },
       "lf", "", "Permission denied (os error 13)", true},
      {"another account's link at the end of the user's chain",
       [me](auto& t) {
         // Two links of the user's are followed first, "lf" and then "mine". The target "lo"
         // counts from a/c, where "mine" lives, and the walk stops there although a/b/f exists.
         link_as(t.p("a/b/f"), t.p("a/c/lo"), kOther);
         link_as("lo", t.p("a/c/mine"), me);
         link_as("a/c/mine", t.p("lf"), me);
       },
       "lf", "", "Permission denied (os error 13)", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.needs_root && me != 0) continue;
    // A name left from an earlier row would make symlink fail, so a row that uses a new link name
    // must add it here. fs::remove takes the link and not its target, and an absent name is no
    // error.
    for (const char* l : {"lb", "lf", "ld", "lr", "lo", "loop", "a/c/up", "a/c/lo", "a/c/mine"}) fs::remove(p(l));
    if (r.make) r.make(*this);
    // An empty folder marks a row that expects an error, whose text is then in `leaf`.
    const std::string want = r.folder.empty() ? r.leaf : folder_of(p(r.folder), r.leaf);
    EXPECT_EQ(where(reach_protected(AT_FDCWD, p(r.path))), want) << "absolute";
    // The same path is walked again from a descriptor, which covers the start at at_fd; the
    // absolute walk starts at "/" and also passes the folders above the scratch folder.
    UniqueFd scratch(::open(scratch_.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(where(reach_protected(scratch.get(), r.path)), want) << "relative";
  }
}

TEST_F(ReachProtected, BoundsTheLinksFollowed) {
  // l1 -> l2 -> ... -> lN -> a/b: N links in one walk.
  const auto chain = [this](int n) {
    // With n = 3 this makes l1 -> l2, l2 -> l3 and l3 -> a/b, so walking l1/f follows exactly
    // three links.
    for (int i = 1; i <= n; ++i) {
      link_as(i == n ? "a/b" : "l" + std::to_string(i + 1), p("l" + std::to_string(i)), ::geteuid());
    }
  };
  // The limit itself is still allowed: the 40th link is followed and the 41st gives the error.
  chain(kMaxLinksFollowed);
  EXPECT_EQ(where(reach_protected(AT_FDCWD, p("l1/f"))), folder_of(p("a/b"), "f"));
  // The first chain has to go before the longer one reuses its names; l40 must now lead to l41 and
  // no longer to a/b.
  for (int i = 1; i <= kMaxLinksFollowed; ++i) fs::remove(p("l" + std::to_string(i)));
  chain(kMaxLinksFollowed + 1);
  EXPECT_EQ(where(reach_protected(AT_FDCWD, p("l1/f"))), "Too many levels of symbolic links (os error 40)");
}

// The rule is the running account's: links of its own and of root are followed, the
// user's who made the tree are not.
TEST_F(ReachProtected, AnotherAccountTrustsItsOwnLinksAndRoots) {
  if (::geteuid() != 0) GTEST_SKIP() << "making links of other accounts needs root";
  // The other account has to search this folder to reach the links at all; without that, every
  // line would be a permission error whatever the link's owner.
  ASSERT_EQ(::chmod(scratch_.path().c_str(), 0755), 0);
  link_as("a/b", p("of-root"), 0);
  link_as("a/b", p("of-theirs"), kOther);
  link_as("a/b", p("of-a-third"), kOther + 1);
  const std::string expected = folder_of(p("a/b"), "f");
  // The ids are changed in a child because a process that gives up all three root ids cannot take
  // them back. The group goes first, while the process still has the right to change it.
  const std::string got = orlim::testing::in_child(
      [] { return ::setresgid(kOther, kOther, kOther) == 0 && ::setresuid(kOther, kOther, kOther) == 0; },
      "could not become the other account", [&] {
        std::string out;
        for (const char* l : {"of-root", "of-theirs", "of-a-third"}) {
          out += std::string(l) + ": " + where(reach_protected(AT_FDCWD, p(std::string(l) + "/f"))) + "\n";
        }
        return out;
      });
  EXPECT_EQ(got, "of-root: " + expected + "\nof-theirs: " + expected +
                     "\nof-a-third: Permission denied (os error 13)\n");
}

// Reads the small file `name` in the open folder dir_fd; empty when it cannot.
std::string read_at(int dir_fd, const char* name) {
  // openat accepts an O_PATH descriptor as its starting folder, although such a descriptor cannot
  // be read itself.
  UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_CLOEXEC));
  char buf[64] = {};
  const ssize_t n = fd.valid() ? ::read(fd.get(), buf, sizeof buf) : -1;
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

TEST(ReachProtectedDeep, WalksPathsLongerThanTheKernelTakesAtOnce) {
  struct DeepScratch {
    // This body runs before the member's own destructor, so the deep chain is gone by the time
    // ScratchDir cleans up.
    ~DeepScratch() { ::orlim::testing::remove_deep(dir.path()); }
    ::orlim::testing::ScratchDir dir{"orlim-reach-deep"};
  } s;
  const auto name_of = [](size_t) { return std::string(60, 'd'); };
  constexpr size_t kLevels = 150;  // about 9,000 bytes of path
  // Deeper than one path text, a link of the user's to a folder beside the chain.
  ASSERT_TRUE(::orlim::testing::make_chain(s.dir.path(), kLevels, name_of, [](int fd, size_t level) {
    // A hundred levels of 61 bytes make about 6,100 bytes, already past the 4096 of PATH_MAX on
    // Linux, so this link too lies beyond a single lookup.
    if (level == 100) {
      ASSERT_EQ(::mkdirat(fd, "side", 0755), 0);
      UniqueFd side(::openat(fd, "side", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      ASSERT_TRUE(::orlim::testing::put_at(side.get(), "marker", "side"));
      ASSERT_EQ(::symlinkat("side", fd, "via"), 0);
    }
    if (level == kLevels) {
      ASSERT_TRUE(::orlim::testing::put_at(fd, "leaf", "deep"));
    }
  }));
  const std::string path = ::orlim::testing::chain_path(s.dir.path(), kLevels, name_of, "leaf");
  ASSERT_GT(path.size(), size_t{PATH_MAX});
  auto reached = reach_protected(AT_FDCWD, path);
  ASSERT_TRUE(reached.ok()) << reached.error();
  EXPECT_EQ(reached->name, "leaf");
  EXPECT_EQ(read_at(reached->folder.get(), "leaf"), "deep");

  const std::string via = ::orlim::testing::chain_path(s.dir.path(), 100, name_of, "via/new");
  ASSERT_GT(via.size(), size_t{PATH_MAX});
  reached = reach_protected(AT_FDCWD, via);
  ASSERT_TRUE(reached.ok()) << reached.error();
  EXPECT_EQ(reached->name, "new");
  // Just "side" holds a marker, so reading it shows that "via" was followed and that the
  // descriptor is not the folder holding the link. "new" does not exist, and is answered all the
  // same.
  EXPECT_EQ(read_at(reached->folder.get(), "marker"), "side");
}

}  // namespace
}  // namespace orlim

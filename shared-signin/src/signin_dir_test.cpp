/*
 * Checks how the sign-in directory is chosen and how the signed-out marker in it is read and
 * written. The first tests compare the path, the hash and the clock with expected results.
 * MarkerTest gives its tests a fresh 0700 directory inside a temporary folder and runs the marker
 * functions on real files, including links and a directory that others can write to.
 */
#include "shared-signin/src/signin_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>

#include "shared-signin/tests/signin_test_support.hpp"

namespace orlim::signin {
namespace {

using testing::read_text_file;
using testing::TempDir;
using testing::write_text_file;

// The env values stand in the order ORLIM_SIGNIN_DIR, XDG_RUNTIME_DIR, TMPDIR, HOME. They are
// passed as arguments, so the process environment plays no part.
TEST(SigninDir, DirectoryRules) {
  const auto s = [](const char* v) { return std::optional<std::string>(v); };
  const std::optional<std::string> unset;
  const struct {
    const char* name;
    SigninDirEnv env;
    const char* want;
  } cases[] = {
      {"ORLIM_SIGNIN_DIR wins", {s("/x/y"), s("/run/user/1"), s("/t"), s("/home/user")}, "/x/y"},
      {"relative ORLIM_SIGNIN_DIR used unchanged", {s("rel/dir"), unset, unset, unset}, "rel/dir"},
      {"empty ORLIM_SIGNIN_DIR ignored", {s(""), s("/run/user/1"), unset, s("/home/user")},
       "/run/user/1/orlim-signin-09ba673d"},
      {"runtime dir", {unset, s("/run/user/1"), s("/t"), s("/home/user")}, "/run/user/1/orlim-signin-09ba673d"},
      {"empty runtime dir falls to TMPDIR", {unset, s(""), s("/t"), s("/home/user")}, "/t/orlim-signin-09ba673d"},
      {"no TMPDIR", {unset, unset, unset, s("/home/user")}, "/tmp/orlim-signin-09ba673d"},
      // A relative temporary folder would make programs started elsewhere miss each other.
      {"empty TMPDIR", {unset, unset, s(""), s("/home/user")}, "/tmp/orlim-signin-09ba673d"},
      {"HOME unset", {unset, unset, unset, unset}, "/tmp/orlim-signin-84222325"},
      {"HOME not UTF-8", {unset, unset, unset, s("/home/\xff")}, "/tmp/orlim-signin-84222325"},
  };
  for (const auto& c : cases) EXPECT_EQ(signin_dir_for(c.env), c.want) << c.name;
}

TEST(SigninDir, HomeHash) {
  EXPECT_EQ(home_hash(std::string("/home/user")), 0x09ba673du);
  EXPECT_EQ(home_hash(std::nullopt), 0x84222325u);
  // An empty HOME feeds no bytes to the loop, so the start value comes back as for an unset one.
  EXPECT_EQ(home_hash(std::string()), 0x84222325u);
}

TEST(SigninDir, UnixTimeMs) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const auto now = unix_time_ms();
  EXPECT_GE(now, before);
  // A result in seconds would fail the lower bound, one in microseconds this upper one.
  EXPECT_LT(now - before, 1000);
}

class MarkerTest : public ::testing::Test {
 protected:
  // Declaration order matters: dir is built from tmp and marker from dir, and members are
  // initialised in that order.
  TempDir tmp;
  std::string dir = tmp.sub("signin");
  std::string marker = dir + "/signed-out-at";
  void SetUp() override { ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0); }
};

// Covers signs, surrounding white space and the range limits: the twenty digits exceed INT64_MAX
// and give 0, while INT64_MIN itself is accepted.
TEST_F(MarkerTest, Read) {
  const struct {
    const char* name;
    std::string text;
    std::int64_t want;
  } cases[] = {
      {"42 and a line feed", "42\n", 42},
      {"plus sign", "+5", 5},
      {"minus sign", "-5", -5},
      {"unicode spaces around", "\xC2\xA0 7 \xE2\x80\x83\n", 7},
      {"space inside", "5 6", 0},
      {"empty", "", 0},
      {"lone plus", "+", 0},
      {"plus minus", "+-5", 0},
      {"hex", "0x10", 0},
      {"twenty digits", "12345678901234567890", 0},
      {"INT64_MIN", "-9223372036854775808", INT64_MIN},
      {"not UTF-8", "4\xff", 0},
  };
  for (const auto& c : cases) {
    write_text_file(marker, c.text);
    EXPECT_EQ(read_signed_out_at(dir), c.want) << c.name;
  }
  ::unlink(marker.c_str());
  EXPECT_EQ(read_signed_out_at(dir), 0) << "missing";
  EXPECT_EQ(read_signed_out_at(tmp.sub("absent")), 0) << "missing directory";
}

// now is fixed, so the result depends on the previous marker alone: 1800000000000 lies ahead of
// now and yields 1800000000001.
TEST_F(MarkerTest, Write) {
  const std::int64_t now = 1700000000000;
  const struct {
    const char* name;
    std::optional<std::string> previous;
    std::string want;
  } cases[] = {
      {"no marker", std::nullopt, "1700000000000\n"},
      {"earlier marker", "1600000000000\n", "1700000000000\n"},
      {"marker in the future", "1800000000000\n", "1800000000001\n"},
      {"marker equal to now", "1700000000000\n", "1700000000001\n"},
      {"INT64_MAX wraps to now", "9223372036854775807\n", "1700000000000\n"},
      {"longer old content is replaced whole", "1\n" + std::string(100, ' '), "1700000000000\n"},
  };
  for (const auto& c : cases) {
    ::unlink(marker.c_str());
    if (c.previous) write_text_file(marker, *c.previous);
    write_signed_out_marker(dir, now);
    // Compares the whole file, so left-over bytes of the 102-byte old text would show after the 14
    // new ones.
    EXPECT_EQ(read_text_file(marker), c.want) << c.name;
  }
}

TEST_F(MarkerTest, WriteTwiceInOneMillisecond) {
  write_signed_out_marker(dir, 5000);
  // Finds 5000 stored, equal to its own time, and so stores 5000 + 1.
  write_signed_out_marker(dir, 5000);
  EXPECT_EQ(read_signed_out_at(dir), 5001);
}

TEST_F(MarkerTest, WriteCreatesTheDirectory) {
  // Three levels are missing, more than a single mkdirat could make, so create_directories has to
  // supply them.
  const std::string nested = tmp.sub("a/b/c");
  write_signed_out_marker(nested, 9);
  EXPECT_EQ(read_signed_out_at(nested), 9);
}

// The write must neither follow the link to target nor put a regular file in its place.
TEST_F(MarkerTest, SymlinkAtTheMarkerIsLeftUntouched) {
  const std::string target = tmp.sub("target");
  write_text_file(target, "keep");
  ASSERT_EQ(::symlink(target.c_str(), marker.c_str()), 0);
  write_signed_out_marker(dir, 1234);
  EXPECT_EQ(read_text_file(target), "keep");
  struct stat st {};
  ASSERT_EQ(::lstat(marker.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_signed_out_at(dir), 0) << "a link is not followed on reading either";
}

TEST_F(MarkerTest, DirectoryOthersCanWriteIsNotTrusted) {
  write_text_file(marker, "77\n");
  // Done with chmod because the umask could take write bits away from a mode given to mkdir.
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  EXPECT_EQ(read_signed_out_at(dir), 0);
  write_signed_out_marker(dir, 99);
  EXPECT_EQ(read_text_file(marker), "77\n");
}

TEST_F(MarkerTest, LinkedDirectoryIsTrustedOnlyWhenThisUserMadeTheLink) {
  const struct {
    const char* name;
    uid_t link_owner;  // 0: this user
    bool trusted;
  } cases[] = {
      {"a link of this user, as ORLIM_SIGNIN_DIR may be", 0, true},
      {"a link planted by another user", 65534, false},
  };
  std::string skipped;
  for (const auto& c : cases) {
    // Giving the link to another user needs root. Otherwise the case is only noted, and the loop
    // goes on so that the other case still runs.
    if (c.link_owner != 0 && ::geteuid() != 0) {
      skipped += std::string(" ") + c.name + ";";
      continue;
    }
    // Written anew each round, because the trusted case leaves 99 behind.
    write_text_file(marker, "77\n");
    const std::string link = tmp.sub("link");
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(dir.c_str(), link.c_str()), 0);
    if (c.link_owner != 0) {
      // lchown changes the link itself; dir still belongs to this user, so the link's owner is all
      // that differs.
      ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner), 0);
    }
    EXPECT_EQ(read_signed_out_at(link), c.trusted ? 77 : 0) << c.name;
    write_signed_out_marker(link, 99);
    EXPECT_EQ(read_text_file(marker), c.trusted ? "99\n" : "77\n") << c.name;
  }
  if (!skipped.empty()) GTEST_SKIP() << "needs root to give a link away:" << skipped;
}

}  // namespace
}  // namespace orlim::signin

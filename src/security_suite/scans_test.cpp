/*
 * Drives av_scan, usb_scan and download_check over real files, links and special files in a
 * scratch folder that the base fixture makes for each test. Infected files are written with the
 * test string at run time, and replies are compared as JSON. The last two functions get the
 * fixture's state_, while av_scan takes a mode, an optional path and an optional home.
 */
#include "security_suite/scans.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "security_suite/tests/fixture.hpp"

namespace orlim::security {
namespace {

using nlohmann::json;
using testing::eicar;

class Scans : public testing::ScratchTest {
 protected:
  // A refused scan fails the test here but hands back a null json, so the caller's next at()
  // throws and ends the test instead of comparing against nothing.
  json custom(const std::string& root) {
    auto r = av_scan("custom", root, std::nullopt);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : json();
  }
  // Folder iteration has no fixed order, so the paths are sorted before they are compared;
  // expected lists must be written in sorted order too.
  static std::vector<std::string> finding_paths(const json& findings) {
    std::vector<std::string> out;
    for (const json& f : findings) {
      EXPECT_EQ(f.at("signature"), "EICAR-Test-File");
      out.push_back(f.at("path"));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  SecurityState state_;
};

// The count of 3 is clean1, a/b/c/deep and the empty a/clean2; the folders a, a/b, a/b/c and empty
// add nothing. The test string sits between x and y, so it must be found inside the content and
// not just at its start.
TEST_F(Scans, CustomWalkCountsFilesNotFolders) {
  put("clean1", "hello");
  put("a/b/c/deep", "x" + eicar() + "y");
  put("a/clean2", "");
  mkdir("empty");
  const json r = custom(dir_);
  EXPECT_EQ(r.at("scanned"), 3);
  EXPECT_EQ(r.at("infected"), 1);
  EXPECT_EQ(r.at("mode"), "custom");
  EXPECT_EQ(r.at("root"), dir_);
  EXPECT_EQ(finding_paths(r.at("files")), std::vector<std::string>{path("a/b/c/deep")});
}

TEST_F(Scans, RootsThatAreNotFolders) {
  const std::string inf = put("inf", eicar());
  struct Row {
    const char* name;
    std::string root;
    int infected;
  };
  // Each such root counts as one scanned item, even when nothing can be read there. In the last
  // row the length argument keeps the NUL. A scan that cut the path at the NUL would walk dir_ and
  // find inf, so infected 0 tells the two apart.
  const std::vector<Row> rows = {
      {"an empty text", "", 0},
      {"a missing path", path("nothing/here"), 0},
      {"a single infected file", inf, 1},
      {"a path holding NUL", dir_ + std::string("\0", 1), 0},
  };
  for (const Row& r : rows) {
    const json reply = custom(r.root);
    EXPECT_EQ(reply.at("scanned"), 1) << r.name;
    EXPECT_EQ(reply.at("infected"), r.infected) << r.name;
  }
}

TEST_F(Scans, ChildPathsHaveNoDoubledSlash) {
  put("sub/inf", eicar());
  // The root is echoed as given, with its slash, while the child path is joined with a single one.
  const json r = custom(dir_ + "/");
  EXPECT_EQ(finding_paths(r.at("files")), std::vector<std::string>{path("sub/inf")});
  EXPECT_EQ(r.at("root"), dir_ + "/");
}

TEST_F(Scans, ModesAndTheirRoots) {
  put("inf", eicar());
  struct Row {
    const char* name;
    std::string mode;
    std::optional<std::string> path;
    std::optional<std::string> home;
    std::string root;
  };
  // HOME is dir_, which holds both inf and cwd/here, so those rows find 2. The rows that fall back
  // to "." walk the working directory cwd and find just here.
  const std::vector<Row> rows = {
      {"quick walks HOME", "quick", std::nullopt, dir_, dir_},
      {"full walks HOME", "full", "/ignored", dir_, dir_},
      {"HOME unset", "quick", std::nullopt, std::nullopt, "."},
      {"HOME not UTF-8", "full", std::nullopt, dir_ + "\xff", "."},
      {"custom without a path", "custom", std::nullopt, dir_, "."},
  };
  const std::string was = std::filesystem::current_path();
  std::filesystem::current_path(mkdir("cwd"));
  put("cwd/here", eicar());
  for (const Row& r : rows) {
    auto reply = av_scan(r.mode, r.path, r.home);
    ASSERT_TRUE(reply.ok()) << r.name;
    EXPECT_EQ(reply->at("root"), r.root) << r.name;
    EXPECT_EQ(reply->at("mode"), r.mode) << r.name;
    EXPECT_EQ(reply->at("infected"), r.root == "." ? 1 : 2) << r.name;
  }
  auto here = av_scan("custom", std::nullopt, std::nullopt);
  // The working directory belongs to the whole process, so it goes back before the ASSERT below,
  // which leaves the test at once when it fails.
  std::filesystem::current_path(was);
  ASSERT_TRUE(here.ok());
  EXPECT_EQ(here->at("files"), json::parse(R"([{"path":"./here","signature":"EICAR-Test-File"}])"));
}

// Modes match exactly, including case and trailing space. Path and home are both valid here, so
// the refusal can come from the mode alone.
TEST_F(Scans, UnknownModesAreRefused) {
  for (const char* mode : {"Quick", "FULL", "", "custom ", "scan"}) {
    auto r = av_scan(mode, dir_, dir_);
    ASSERT_FALSE(r.ok()) << mode;
    EXPECT_EQ(r.error(), "unknown scan mode");
  }
}

// up and root lead to dir_, and self leads to a, so each link closes a loop. Walking a second time
// through any of them would count f again and push the result above 1. The links themselves add
// nothing.
TEST_F(Scans, LinkLoopsEndWithAFixedCount) {
  put("a/f", "clean");
  ASSERT_EQ(::symlink("..", path("a/up").c_str()), 0);
  ASSERT_EQ(::symlink(".", path("a/self").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.c_str(), path("a/root").c_str()), 0);
  EXPECT_EQ(custom(dir_).at("scanned"), 1);
  EXPECT_EQ(custom(path("a")).at("scanned"), 1);
}

// Links to folders are followed. Neither alias nor real lies inside the other, so this is no loop
// and the one file is reported under both paths.
TEST_F(Scans, SameFileThroughTwoLinksCountsTwice) {
  put("real/inf", eicar());
  ASSERT_EQ(::symlink("real", path("alias").c_str()), 0);
  const json r = custom(dir_);
  EXPECT_EQ(r.at("scanned"), 2);
  EXPECT_EQ(finding_paths(r.at("files")), (std::vector<std::string>{path("alias/inf"), path("real/inf")}));
}

TEST_F(Scans, NamesThatAreNotUtf8AreStillRead) {
  put("bad\xff" "name", eicar());
  const json r = custom(dir_);
  EXPECT_EQ(r.at("infected"), 1);
  // The lone 0xFF byte is reported as U+FFFD, the bytes EF BF BD, so the path in the reply no
  // longer names the file on disk.
  EXPECT_EQ(r.at("files")[0].at("path"), dir_ + "/bad\xEF\xBF\xBDname");
}

// Opening a FIFO for reading can block until a writer comes, and /dev/zero has no end, so an
// attempt to read either could hang the test. The three entries still count as scanned.
TEST_F(Scans, SpecialFilesAreCountedButNeverOpened) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", path("zero").c_str()), 0);
  ASSERT_EQ(::symlink("missing", path("broken").c_str()), 0);
  EXPECT_EQ(custom(dir_).at("scanned"), 3);
  auto usb = usb_scan(state_, dir_);
  ASSERT_TRUE(usb.ok());
  EXPECT_EQ(usb->at("scanned"), 3);
  auto fifo = download_check(state_, path("fifo"));
  ASSERT_TRUE(fifo.ok());
  EXPECT_EQ(*fifo, (json{{"infected", false}, {"path", path("fifo")}, {"signature", nullptr}}));
}

TEST_F(Scans, UnlistableFolderAddsNothing) {
  // Root bypasses the permission bits, so the chmod to 0 below would hide nothing from it.
  if (::geteuid() == 0) GTEST_SKIP() << "root lists every folder";
  put("locked/inf", eicar());
  put("open", "x");
  ASSERT_EQ(::chmod(path("locked").c_str(), 0), 0);
  const json r = custom(dir_);
  ::chmod(path("locked").c_str(), 0700);  // so the scratch folder can be removed
  EXPECT_EQ(r.at("scanned"), 1);
  EXPECT_EQ(r.at("infected"), 0);
}

TEST_F(Scans, UsbScanLooksOnlyDirectlyInside) {
  put("one", "x");
  put("two", eicar());
  put("sub/b/c/deep", eicar());
  auto r = usb_scan(state_, dir_);
  ASSERT_TRUE(r.ok());
  // The 3 are one, two and the folder sub, which counts as an entry without being entered. Here
  // infected is the list of findings, where av_scan gives a number.
  EXPECT_EQ(r->at("scanned"), 3);
  EXPECT_EQ(r->at("path"), dir_);
  EXPECT_EQ(finding_paths(r->at("infected")), std::vector<std::string>{path("two")});
  EXPECT_EQ(usb_scan(state_, dir_ + "/")->at("infected")[0].at("path"), path("two"));
}

// An infected file given as the root counts 0 here, while av_scan would scan it and count 1.
TEST_F(Scans, UsbScanOfANonFolderIsEmpty) {
  const std::string inf = put("inf", eicar());
  for (const std::string& p : {inf, path("missing"), std::string(), dir_ + std::string("\0", 1)}) {
    auto r = usb_scan(state_, p);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, (json{{"infected", json::array()}, {"path", p}, {"scanned", 0}})) << p;
  }
}

TEST_F(Scans, DownloadCheckReplies) {
  const std::string inf = put("dl/inf.exe", eicar());
  auto hit = download_check(state_, inf);
  ASSERT_TRUE(hit.ok());
  EXPECT_EQ(hit->dump(), R"({"infected":true,"path":")" + inf + R"(","signature":"EICAR-Test-File"})");
  auto folder = download_check(state_, path("dl"));
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(*folder, (json{{"infected", false}, {"path", path("dl")}, {"signature", nullptr}}));
}

}  // namespace
}  // namespace orlim::security

/*
 * Tests the EICAR search at three levels: the string itself, whole files through eicar_check, and
 * chunks fed straight to EicarMatcher. The file tests write their input into a scratch folder and
 * mostly ask only whether eicar_check gives a value. A path that cannot be read must give none,
 * just as a file without the string does.
 */
#include "security_suite/eicar.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "security_suite/regular_file.hpp"
#include "security_suite/tests/fixture.hpp"

namespace orlim::security {
namespace {

using testing::eicar;

class Eicar : public testing::ScratchTest {};

TEST(EicarString, IsThePublished68Bytes) {
  EXPECT_EQ(eicar().size(), 68u);
  EXPECT_EQ(eicar_test_string(), eicar());
}

// A scanner on a developer's machine would set aside any file that holds it whole.
TEST(EicarString, NeverWholeInOurFiles) {
  // The running test program is searched too, so eicar() cannot hold the string as one literal and
  // has to put it together at run time.
  std::vector<std::string> files = {"/proc/self/exe"};
  for (const char* dir : {"/src/security_suite", "/src/security_suite/tests", "/tests/e2e"}) {
    for (const auto& e : std::filesystem::directory_iterator(std::string(ORLIM_SOURCE_DIR) + dir)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
  }
  for (const std::string& f : files) {
    EXPECT_EQ(orlim::testing::slurp(f).find(eicar()), std::string::npos) << f;
  }
}

TEST_F(Eicar, FileContents) {
  const std::string s = eicar();
  struct Row {
    const char* name;
    std::string content;
    bool infected;
  };
  // The boundary rows place the string around kReadChunk: 20 bytes before it and 48 after, then
  // all 68 just before, then all 68 just after. The near miss gives 40 matching bytes and then the
  // full string, so the match has to start again at byte 40.
  const std::vector<Row> rows = {
      {"exactly the string", s, true},
      {"in the middle of a file", std::string(1000, 'a') + s + std::string(1000, 'z'), true},
      {"only the first 67 bytes", s.substr(0, 67), false},
      {"the last 67 bytes", s.substr(1), false},
      {"the string with one byte changed", s.substr(0, 30) + "x" + s.substr(31), false},
      {"crossing the read-buffer boundary",
       std::string(kReadChunk - 20, '\0') + s + std::string(100, '\0'), true},
      {"ending exactly at the buffer boundary", std::string(kReadChunk - s.size(), 'q') + s, true},
      {"starting at the second buffer", std::string(kReadChunk, 'q') + s, true},
      {"a near miss restarting inside the string", s.substr(0, 40) + s, true},
      {"empty", "", false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(eicar_check(put("f", r.content)).has_value(), r.infected) << r.name;
  }
  EXPECT_EQ(eicar_check(put("f", s)), std::optional<std::string>("EICAR-Test-File"));
}

TEST_F(Eicar, UnreadablePathsAreCleanAndAnswerAtOnce) {
  const std::string s = eicar();
  put("sub/x", s);
  const std::string fifo = path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string infected = put("inf", s);
  ASSERT_EQ(::symlink("missing", path("broken").c_str()), 0);
  // In the NUL row the text before the NUL names an infected file, so a path cut there would give
  // a value.
  const std::vector<std::string> paths = {
      path("sub"),                        // a folder
      path("missing"),                    // nothing there
      fifo,                               // never opened, so never waits for a writer
      path("broken"),                     // a broken link
      "/dev/zero",                        // a device is not read
      infected + std::string("\0x", 2),  // NUL never cuts the path short
      "",
  };
  for (const std::string& p : paths) EXPECT_FALSE(eicar_check(p).has_value()) << p;
}

TEST_F(Eicar, LinksAreFollowed) {
  put("inf", eicar());
  ASSERT_EQ(::symlink("inf", path("link").c_str()), 0);
  EXPECT_TRUE(eicar_check(path("link")).has_value());
}

TEST_F(Eicar, RefusedFileIsClean) {
  // Mode 0 keeps the owner from reading but not root, who would find the string.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string p = put("inf", eicar());
  ASSERT_EQ(::chmod(p.c_str(), 0), 0);
  EXPECT_FALSE(eicar_check(p).has_value());
}

TEST(EicarMatcherStream, StateCarriesAcrossChunks) {
  const std::string s = eicar();
  // Cuts run from 1 to 67, so neither part is empty and the first alone never completes the
  // string.
  for (size_t cut = 1; cut < s.size(); ++cut) {
    EicarMatcher m;
    EXPECT_FALSE(m.feed(s.substr(0, cut)));
    EXPECT_TRUE(m.feed(s.substr(cut))) << cut;
  }
  EicarMatcher bytewise;
  // The view points at the loop variable and holds for one call, so the matcher has to carry its
  // progress, not the text.
  for (char c : "xx" + s) bytewise.feed(std::string_view(&c, 1));
  EXPECT_TRUE(bytewise.found());
}

}  // namespace
}  // namespace orlim::security

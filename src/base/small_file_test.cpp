/*
 * Tries the capped reader on real files in a scratch folder made anew for each test: regular files
 * within the cap come back whole, and all else comes back empty without blocking.
 */
#include "base/small_file.hpp"
#include "testing/files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace orlim {
namespace {

class SmallFile : public ::testing::Test {
 protected:
  ::orlim::testing::ScratchDir scratch_{"orlim-small"};
  void SetUp() override { dir_ = scratch_.path(); }
  std::string put(const std::string& name, const std::string& content) {
    const std::string p = dir_ + "/" + name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::string dir_;
};

TEST_F(SmallFile, ReadsRegularFilesWhole) {
  EXPECT_EQ(read_small_file(put("a", "one\ntwo\n")), "one\ntwo\n");
  EXPECT_EQ(read_small_file(put("empty", "")), "");
  const std::string big(40000, 'x');  // more than one read buffer
  // With a 16384-byte buffer this takes at least three reads that must join up: 16384 + 16384 +
  // 7232.
  EXPECT_EQ(read_small_file(put("big", big)), big);
  ASSERT_EQ(::symlink((dir_ + "/a").c_str(), (dir_ + "/link").c_str()), 0);
  EXPECT_EQ(read_small_file(dir_ + "/link"), "one\ntwo\n");
}

TEST_F(SmallFile, CapIsInclusive) {
  EXPECT_EQ(read_small_file(put("ten", "0123456789"), 10), "0123456789");
  EXPECT_EQ(read_small_file(put("eleven", "0123456789a"), 10), "");
}

TEST_F(SmallFile, EverythingElseReadsEmptyAtOnce) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir_ + "/zero").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (dir_ + "/broken").c_str()), 0);
  // The explicit length keeps the NUL in the string. Cut at the NUL, the path would name the
  // readable file "a", so an empty answer shows that the whole path was checked.
  const std::string with_nul = put("a", "text") + std::string("\0x", 2);
  // The FIFO has no writer, so a blocking open would hang the test here.
  for (const std::string& p : {fifo, dir_ + "/zero", dir_ + "/broken", dir_, dir_ + "/none", with_nul}) {
    EXPECT_EQ(read_small_file(p), "") << p;
  }
}

TEST_F(SmallFile, ProcFilesReportSizeZeroButAreRead) {
  EXPECT_NE(read_small_file("/proc/self/mounts"), "");
}

}  // namespace
}  // namespace orlim

/*
 * Checks with real files in a scratch folder that a rename between two open folders moves a file
 * onto a free name, and that a taken name leaves both sides as they were. The same body runs once
 * with the system's call and once with one that refuses the flag, so the direct and the fallback
 * path must answer alike.
 */
#include "base/rename_noreplace.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "base/unique_fd.hpp"
#include "testing/files.hpp"

namespace orlim {
namespace {

// A file system that has no RENAME_NOREPLACE.
int refuses_flag(int, const char*, int, const char*, unsigned int) {
  // The errno renameat2 gives when the file system does not support a flag.
  errno = EINVAL;
  return -1;
}

struct Row {
  const char* name;
  // Null leaves the choice to the function under test, which then takes the system's renameat2.
  RenameAt2 rename2;
};

class RenameNoReplace : public ::testing::TestWithParam<Row> {};

TEST_P(RenameNoReplace, MovesOnlyOntoFreeNames) {
  testing::ScratchDir dir;
  const std::string from = dir.path() + "/from", to = dir.path() + "/to";
  ASSERT_EQ(::mkdir(from.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(to.c_str(), 0700), 0);
  testing::write_file(from + "/a", "new a", 0600);
  testing::write_file(from + "/b", "new b", 0600);
  testing::write_file(from + "/c", "new c", 0600);
  testing::write_file(to + "/b", "old b", 0600);
  ASSERT_EQ(::symlink("nowhere", (to + "/c").c_str()), 0);
  UniqueFd src(::open(from.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), dst(::open(to.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const auto rename2 = GetParam().rename2;

  EXPECT_EQ(rename_noreplace_at(src.get(), "a", dst.get(), "a", rename2), 0);
  EXPECT_EQ(testing::slurp(to + "/a"), "new a");
  EXPECT_FALSE(std::filesystem::exists(from + "/a"));

  EXPECT_EQ(rename_noreplace_at(src.get(), "b", dst.get(), "b", rename2), EEXIST);
  EXPECT_EQ(testing::slurp(to + "/b"), "old b");
  EXPECT_EQ(testing::slurp(from + "/b"), "new b");

  // A dangling link at the name is taken too: nothing is written through it either.
  EXPECT_EQ(rename_noreplace_at(src.get(), "c", dst.get(), "c", rename2), EEXIST);
  EXPECT_TRUE(std::filesystem::exists(from + "/c"));
  // The link's relative target resolves inside `to`, so a write through the link would have made
  // this file.
  EXPECT_FALSE(std::filesystem::exists(to + "/nowhere"));

  // The destination is free here, so the answer must be the source's own errno and not EEXIST, on
  // the fallback path too.
  EXPECT_EQ(rename_noreplace_at(src.get(), "missing", dst.get(), "missing", rename2), ENOENT);
}

INSTANTIATE_TEST_SUITE_P(Rows, RenameNoReplace,
                         ::testing::Values(Row{"WithTheFlag", nullptr}, Row{"FlagRefused", refuses_flag}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orlim

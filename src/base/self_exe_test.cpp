/*
 * Checks that the reported path is absolute and leads to the running program's own file.
 */
#include "base/self_exe.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace orlim {
namespace {

TEST(CurrentExecutable, IsThisTestProgram) {
  auto exe = current_executable();
  ASSERT_TRUE(exe.ok()) << exe.error();
  ASSERT_EQ(exe->front(), '/');
  struct stat by_path {}, by_proc {};
  ASSERT_EQ(::stat(exe->c_str(), &by_path), 0);
  // stat follows the link, so this is the program's inode and not the link's.
  ASSERT_EQ(::stat("/proc/self/exe", &by_proc), 0);
  EXPECT_EQ(by_path.st_ino, by_proc.st_ino);
}

}  // namespace
}  // namespace orlim

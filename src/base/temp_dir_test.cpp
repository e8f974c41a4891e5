/*
 * Runs a table of TMPDIR values through the function that picks the temporary folder.
 */
#include "base/temp_dir.hpp"

#include <gtest/gtest.h>

namespace orlim {
namespace {

TEST(TempFolder, AbsoluteTmpdirElseSlashTmp) {
  struct Row {
    const char* value;
    const char* folder;
  };
  // The empty text is a case apart from null: it passes the null test and fails on its first byte.
  const Row rows[] = {
      {nullptr, "/tmp"},
      {"", "/tmp"},
      {"relative", "/tmp"},
      {"./tmp", "/tmp"},
      {"/var/tmp/me", "/var/tmp/me"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(temp_folder(row.value), row.folder) << (row.value ? row.value : "(unset)");
  }
}

}  // namespace
}  // namespace orlim

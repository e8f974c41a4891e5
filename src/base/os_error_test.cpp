/*
 * Checks os_error_text against whole expected strings for four errno values, using the numbers and
 * messages that Linux with glibc gives them.
 */
#include "base/os_error.hpp"

#include <gtest/gtest.h>

namespace orlim {
namespace {

TEST(OsErrorText, CLocaleMessageWithNumber) {
  struct Row {
    int errnum;
    const char* text;
  };
  const Row rows[] = {
      {2, "No such file or directory (os error 2)"},
      {13, "Permission denied (os error 13)"},
      {8, "Exec format error (os error 8)"},
      {40, "Too many levels of symbolic links (os error 40)"},
  };
  for (const auto& row : rows) EXPECT_EQ(os_error_text(row.errnum), row.text);
}

}  // namespace
}  // namespace orlim

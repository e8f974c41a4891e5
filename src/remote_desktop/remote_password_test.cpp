#include "remote_desktop/remote_password.hpp"

#include <string>

#include <gtest/gtest.h>

namespace orlim::rd {
namespace {

std::string repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(PasswordRules, CountsCharactersButLimitsBytes) {
  struct Row {
    const char* name;
    std::string password;
    bool accepted;
  };
  const Row rows[] = {
      {"7 ASCII characters", "abcdefg", false},
      {"8 ASCII characters", "abcdefgh", true},
      {"8 three-byte characters (24 bytes)", repeat("\xE2\x82\xAC", 8), true},
      {"7 three-byte characters", repeat("\xE2\x82\xAC", 7), false},
      {"128 ASCII characters", std::string(128, 'a'), true},
      {"129 ASCII characters", std::string(129, 'a'), false},
      {"32 four-byte characters (128 bytes)", repeat("\xF0\x9F\x98\x80", 32), true},
      {"40 four-byte characters (160 bytes)", repeat("\xF0\x9F\x98\x80", 40), false},
      {"a space inside", "pass word", true},
      {"a backslash inside", "pass\\word", true},
      {"spaces at both ends count and stay", "  abcd  ", true},
      {"a double quote", "pass\"word", false},
      {"an apostrophe at the end", "password'", false},
      {"an apostrophe at the start", "'password", false},
      {"a NUL inside", std::string("pass\0word", 9), false},
      {"empty", "", false},
      {"invalid UTF-8", "abcdefg\xFF", false},
  };
  for (const auto& row : rows) EXPECT_EQ(password_acceptable(row.password), row.accepted) << row.name;
}

}  // namespace
}  // namespace orlim::rd

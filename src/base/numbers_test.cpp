/*
 * Runs tables of text and expected value through the three number parsers, with nullopt standing
 * for a refusal. The rows sit on both sides of the types' limits and try signs, spaces and other
 * notations. A failing row prints its input text, so it can be found in the table.
 */
#include "base/numbers.hpp"

#include <gtest/gtest.h>

namespace orlim {
namespace {

TEST(StrictNumbers, Unsigned) {
  struct Row {
    const char* in;
    std::optional<uint64_t> out;
  };
  // Leading zeros are accepted, so 007 is 7; the Arabic-Indic five is two bytes, both outside '0'
  // to '9'.
  const Row rows[] = {
      {"0", 0},
      {"42", 42},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+5", std::nullopt},
      {"-5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"\xD9\xA5", std::nullopt},  // Arabic-Indic five
  };
  for (const auto& row : rows) EXPECT_EQ(parse_u64_digits(row.in), row.out) << row.in;
}

TEST(StrictNumbers, Signed) {
  struct Row {
    const char* in;
    std::optional<int64_t> out;
  };
  // A lone "-" leaves an empty text for the digit parser and "--5" leaves "-5", so both are
  // refused there.
  const Row rows[] = {
      {"0", 0},
      {"-0", 0},
      {"-17", -17},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"--5", std::nullopt},
      {"- 5", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(parse_i64_digits(row.in), row.out) << row.in;
}

TEST(StrictNumbers, U32WithOptionalPlus) {
  struct Row {
    const char* in;
    std::optional<uint32_t> out;
  };
  // 4294967296 parses as 64 bits and fails the 32-bit check; 18446744073709551616 already fails in
  // the digit parser.
  const Row rows[] = {
      {"0", 0},
      {"+1000", 1000},
      {"4294967295", UINT32_MAX},
      {"+4294967295", UINT32_MAX},
      {"4294967296", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
      {"+-1", std::nullopt},
      {" 1", std::nullopt},
      {"1x", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(parse_u32_plus(row.in), row.out) << row.in;
}

}  // namespace
}  // namespace orlim

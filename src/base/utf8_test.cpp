/*
 * Runs the lossy decoder and the validity check over one table of byte strings, then counts and
 * cuts a text that has one character of each UTF-8 length. The rows cover overlong forms,
 * surrogates, values above U+10FFFF and sequences cut short by the end or by another byte.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace orlim {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8Lossy, EachMaximalSubpartIsOneReplacement) {
  struct Row {
    const char* name;
    std::string in;
    std::string out;
  };
  // The "a" after \x98 is a separate literal because a hex escape takes every hex digit that
  // follows. The NUL row gives its length, since a plain literal would end at the zero byte.
  const Row rows[] = {
      {"ascii unchanged", "plain /tmp/x", "plain /tmp/x"},
      {"valid multibyte unchanged", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xF0\x9F\x98\x80", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xF0\x9F\x98\x80"},
      {"lone continuation byte", "a\x80z", "a" + R + "z"},
      {"two continuation bytes are two subparts", "\x80\xBF", R + R},
      {"overlong two-byte lead", "\xC0\xAF", R + R},
      {"overlong three-byte", "\xE0\x80\xAF", R + R + R},
      {"overlong four-byte", "\xF0\x80\x80\xAF", R + R + R + R},
      {"surrogate D800", "\xED\xA0\x80", R + R + R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"F5 lead never valid", "\xF5\x80", R + R},
      {"truncated three-byte at end", "x\xE2\x82", "x" + R},
      {"truncated four-byte before ascii", "\xF0\x9F\x98" "a", R + "a"},
      {"truncated then valid", "\xE2\x82\xE2\x82\xAC", R + "\xE2\x82\xAC"},
      {"lead followed by lead", "\xC3\xC3\xA9", R + "\xC3\xA9"},
      {"FF byte", "\xFF", R},
      {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(utf8_lossy(row.in), row.out) << row.name;
    // Input is valid exactly when the lossy decoding left it unchanged.
    EXPECT_EQ(is_valid_utf8(row.in), row.in == row.out) << row.name;
  }
}

TEST(Utf8Scalars, CountAndPrefix) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
  EXPECT_EQ(utf8_scalar_count(text), 4u);
  EXPECT_EQ(utf8_scalar_count(""), 0u);
  struct Row {
    size_t max;
    std::string out;
  };
  // Limits past the four characters return the whole text.
  const Row rows[] = {
      {0, ""},
      {1, "a"},
      {2, "a\xC3\xA9"},
      {3, "a\xC3\xA9\xE2\x82\xAC"},
      {4, text},
      {99, text},
  };
  for (const auto& row : rows) EXPECT_EQ(utf8_prefix_scalars(text, row.max), row.out) << row.max;
}

}  // namespace
}  // namespace orlim

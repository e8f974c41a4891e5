/*
 * Compares js_quote with exact expected literals, one row for each kind of character it treats
 * differently.
 */
#include "base/js_quote.hpp"

#include <gtest/gtest.h>

namespace orlim {
namespace {

TEST(JsQuote, Table) {
  struct Row {
    const char* name;
    // A std::string, not a C string, so that a row can hold a NUL: "a\0b" is given with its length
    // of 3.
    std::string in;
    std::string out;
  };
  // Some literals are split because an escape would swallow the next character: in "\xFF" "b" the
  // b would be read as a hex digit, and in "\0" "7" the 7 as an octal one. The Persian row holds
  // letters, which are copied, while the combining acute is a mark and is escaped.
  const Row rows[] = {
      {"plain address", "https://app.example/p?q=1", "\"https://app.example/p?q=1\""},
      {"empty", "", "\"\""},
      {"double quote escaped", "a\"b", "\"a\\\"b\""},
      {"backslash doubled", "a\\b", "\"a\\\\b\""},
      {"single quote kept", "it's", "\"it's\""},
      {"tab cr lf", "a\tb\rc\nd", "\"a\\tb\\rc\\nd\""},
      {"NUL", std::string("a\0b", 3), "\"a\\0b\""},
      {"NUL at end", std::string("a\0", 2), "\"a\\0\""},
      {"NUL before a digit", std::string("\0" "7", 2), "\"\\u{0}7\""},
      {"other control characters", "\x01\x1b\x7f", "\"\\u{1}\\u{1b}\\u{7f}\""},
      {"C1 control", "\xC2\x85", "\"\\u{85}\""},
      {"combining acute U+0301", "e\xCC\x81", "\"e\\u{301}\""},
      {"Persian letters kept", "\xD9\x81\xD8\xA7\xD8\xB1\xD8\xB3\xDB\x8C", "\"\xD9\x81\xD8\xA7\xD8\xB1\xD8\xB3\xDB\x8C\""},
      {"line separator U+2028", "a\xE2\x80\xA8" "b", "\"a\\u{2028}b\""},
      {"paragraph separator U+2029", "\xE2\x80\xA9", "\"\\u{2029}\""},
      {"format character zero width joiner", "\xE2\x80\x8D", "\"\\u{200d}\""},
      {"private use", "\xEE\x80\x80", "\"\\u{e000}\""},
      {"unassigned", "\xF4\x8F\xBF\xBF", "\"\\u{10ffff}\""},
      {"emoji kept", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"space kept", "a b", "\"a b\""},
      {"no-break space escaped", "\xC2\xA0", "\"\\u{a0}\""},
      {"ideographic space escaped", "\xE3\x80\x80", "\"\\u{3000}\""},
      {"script end tag cannot escape", "</script>\"+alert(1)+\"", "\"</script>\\\"+alert(1)+\\\"\""},
      {"invalid UTF-8 becomes U+FFFD", "a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
  };
  // EXPECT with the row's name lets the remaining rows run after a mismatch and shows which one
  // failed.
  for (const auto& row : rows) EXPECT_EQ(js_quote(row.in), row.out) << row.name;
}

}  // namespace
}  // namespace orlim

/*
 * Table-driven checks of the white-space, line and case helpers, with rows named so that a failure
 * tells which rule broke. Non-ASCII characters are written as escaped bytes. Some literals are
 * split after an escape because a following "a" or "b" would be read as one more hex digit of it.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

namespace orlim {
namespace {

using Items = std::vector<std::string_view>;

TEST(WhiteSpace, TrimAndSplit) {
  struct Row {
    const char* name;
    // Owned by the row, so the views answered by the helpers stay valid while they are compared.
    std::string in;
    std::string trimmed;
    Items items;
  };
  // Separators of one, two and three bytes stand at the start, inside and at the end. The last two
  // rows are near misses: U+200B ends in 8B, one past the 8A that closes the range U+2000 to
  // U+200A, and E2 82 AC and C2 A9 share only their lead bytes with white space.
  const Row rows[] = {
      {"empty", "", "", {}},
      {"only white space", " \t\r\n\v\f", "", {}},
      {"ascii runs", "  cpu  12\t 34 \n", "cpu  12\t 34", {"cpu", "12", "34"}},
      {"ideographic space U+3000", "\xE3\x80\x80" "a\xE3\x80\x80" "b\xE3\x80\x80", "a\xE3\x80\x80" "b", {"a", "b"}},
      {"next line U+0085", "\xC2\x85x\xC2\x85y\xC2\x85", "x\xC2\x85y", {"x", "y"}},
      {"no-break space U+00A0", "\xC2\xA0k\xC2\xA0", "k", {"k"}},
      {"U+2000 and U+202F and U+205F", "\xE2\x80\x80p\xE2\x80\xAFq\xE2\x81\x9F", "p\xE2\x80\xAFq", {"p", "q"}},
      {"line separator U+2028", "a\xE2\x80\xA8" "b", "a\xE2\x80\xA8" "b", {"a", "b"}},
      {"ogham space U+1680", "\xE1\x9A\x80z", "z", {"z"}},
      {"zero width space U+200B is not white space", "\xE2\x80\x8B", "\xE2\x80\x8B", {"\xE2\x80\x8B"}},
      {"letters sharing a lead byte stay", "\xE2\x82\xAC \xC2\xA9", "\xE2\x82\xAC \xC2\xA9", {"\xE2\x82\xAC", "\xC2\xA9"}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(trim_ws(row.in), row.trimmed) << row.name;
    EXPECT_EQ(split_ws(row.in), row.items) << row.name;
  }
}

TEST(SplitLines, LineFeedsWithOptionalCarriageReturn) {
  struct Row {
    const char* name;
    std::string in;
    Items lines;
  };
  // In "a\n\n" the first LF ends "a" and the second ends an empty line; nothing is left after it,
  // so there is no third line.
  const Row rows[] = {
      {"empty gives no lines", "", {}},
      {"no final line feed", "a\nb", {"a", "b"}},
      {"final line feed gives no empty line", "a\nb\n", {"a", "b"}},
      {"crlf drops the carriage return", "a\r\nb\r\n", {"a", "b"}},
      {"only one carriage return dropped", "a\r\r\n", {"a\r"}},
      {"carriage return alone is not a break", "a\rb", {"a\rb"}},
      {"empty lines inside kept", "a\n\n\nb", {"a", "", "", "b"}},
      {"lone line feed", "\n", {""}},
      {"two final line feeds keep one empty line", "a\n\n", {"a", ""}},
  };
  for (const auto& row : rows) EXPECT_EQ(split_lines(row.in), row.lines) << row.name;
}

TEST(SplitWs, TheFirstItemsOnly) {
  struct Row {
    const char* name;
    std::string in;
    size_t max;
    Items items;
  };
  // In the second row the walk stops as soon as U+3000 closes "b", so "c" is never looked at. In
  // the third no white space follows "bc", so only the step after the loop can add it.
  const Row rows[] = {
      {"fewer items than asked", " a  b ", 3, {"a", "b"}},
      {"cut after the second", "a b\xE3\x80\x80" "c d", 2, {"a", "b"}},
      {"the last item asked ends the text", "a bc", 2, {"a", "bc"}},
      {"none asked", "a b", 0, {}},
  };
  for (const auto& row : rows) EXPECT_EQ(split_ws(row.in, row.max), row.items) << row.name;
}

TEST(ForEachLine, StopsWhenAsked) {
  Items seen;
  for_each_line("a\r\nb\nc\nd", [&](std::string_view line) {
    seen.push_back(line);
    // The line is recorded before the answer is given, so "c" is in the list and "d" is not.
    return line != "c";
  });
  EXPECT_EQ(seen, (Items{"a", "b", "c"}));
}

TEST(AsciiLower, OnlyAsciiLettersChange) {
  EXPECT_EQ(ascii_lower("HeLLo-W0RLD"), "hello-w0rld");
  EXPECT_EQ(ascii_lower("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");  // ÉTÉ: É untouched
}

TEST(UnicodeLower, FullMappingWithoutTheLocale) {
  // Holds an "I", the letter that a Turkic locale would lower to the dotless form.
  EXPECT_EQ(unicode_lower("ORLIM"), "orlim");
  EXPECT_EQ(unicode_lower("FR"), "fr");
  EXPECT_EQ(unicode_lower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ
  // The text grows here, from two bytes to three.
  EXPECT_EQ(unicode_lower("\xC4\xB0"), "i\xCC\x87");                    // İ: i and a combining dot
  EXPECT_EQ(unicode_lower("\xD8\xA7\xD9\x88\xD8\xB1"), "\xD8\xA7\xD9\x88\xD8\xB1");  // Persian unchanged
}

TEST(UnicodeLower, CapitalSigmaTakesTheFinalFormOnlyAtAWordEnd) {
  struct Row {
    const char* name;
    const char* in;
    const char* out;
  };
  // CE A3 is the capital sigma, CF 82 the final form and CF 83 the ordinary one. The final form
  // needs a cased character before it and none after it, with ignorable ones skipped on both
  // sides. The dot after a sigma is skipped and the text ends, so the form is final; the
  // apostrophe is skipped and a letter follows, so it is not. A space or a digit is neither
  // ignorable nor cased and ends the search with no.
  const Row rows[] = {
      {"word end", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ -> οδος
      {"inside a word", "\xCE\x91\xCE\xA3\xCE\x91", "\xCE\xB1\xCF\x83\xCE\xB1"},             // ΑΣΑ -> ασα
      {"alone", "\xCE\xA3", "\xCF\x83"},                                                       // Σ -> σ
      {"after a space", "\xCE\x91 \xCE\xA3", "\xCE\xB1 \xCF\x83"},                             // Α Σ -> α σ
      {"before a space", "\xCE\x91\xCE\xA3 \xCE\x91", "\xCE\xB1\xCF\x82 \xCE\xB1"},           // ΑΣ Α -> ας α
      {"a dot is ignorable, then the end", "\xCE\x91\xCE\xA3.", "\xCE\xB1\xCF\x82."},
      {"an apostrophe is ignorable, then a letter", "\xCE\x91\xCE\xA3'\xCE\x91", "\xCE\xB1\xCF\x83'\xCE\xB1"},
      {"a combining mark before is skipped", "\xCE\x91\xCC\x81\xCE\xA3", "\xCE\xB1\xCC\x81\xCF\x82"},
      {"latin letters count as cased", "A\xCE\xA3", "a\xCF\x82"},
      {"a digit is not cased", "1\xCE\xA3", "1\xCF\x83"},
  };
  for (const auto& row : rows) EXPECT_EQ(unicode_lower(row.in), row.out) << row.name;
}

}  // namespace
}  // namespace orlim

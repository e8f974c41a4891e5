/*
 * Compares the text the JSON appenders add to a string with fixed literals or, for valid strings,
 * with what nlohmann::json's dump() gives for the same bytes.
 */
#include "base/json_text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orlim {
namespace {

using nlohmann::json;

TEST(JsonText, StringsReadAsTheJsonWritersText) {
  const std::string rows[] = {
      "",
      "plain",
      "quote \" and backslash \\",
      "\b\f\n\r\t",
      std::string("nul \0 and \x01 \x1f \x7f", 18),
      "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
  };
  for (const auto& text : rows) {
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out, json(text).dump()) << text;
  }
}

TEST(JsonText, InvalidUtf8IsReplaced) {
  std::string out;
  append_json_string(out, "a\xff" "b");
  // dump() throws on invalid UTF-8 by default, so the result is spelled out: the lone 0xFF becomes
  // the three bytes of U+FFFD.
  EXPECT_EQ(out, "\"a\xEF\xBF\xBD" "b\"");
}

TEST(JsonText, NumbersAndBooleans) {
  std::string out;
  append_json_number(out, 0);
  out += ',';
  append_json_number(out, 18446744073709551615u);
  out += ',';
  append_json_bool(out, true);
  out += ',';
  append_json_bool(out, false);
  EXPECT_EQ(out, "0,18446744073709551615,true,false");
}

}  // namespace
}  // namespace orlim

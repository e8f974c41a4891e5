/*
 * Holds the bounded JSON reader to nlohmann's own parse and to its depth, count and build bounds.
 * Generated deep texts and tables of small ones go through the reader; the tests then compare the
 * fault, the path to where reading stopped and the part of the value already built. Faults follow
 * parser order: whichever of a syntax error, a level too deep or a value too many comes first in
 * the text is the one expected. The tests share no state, so they can run in any order.
 */
#include "base/bounded_json.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace orlim {
namespace {

using nlohmann::json;

// Without `inside` each level costs one value, so nested(5) is five levels and five values;
// nested(2, "7") gives "[[7]]".
std::string nested(size_t levels, const std::string& inside = "") {
  return std::string(levels, '[') + inside + std::string(levels, ']');
}

// nested_objects(2) gives {"k":{"k":1}}. Each level costs two values, the object and its member,
// so 1001 levels stay far below the default count bound and only the depth can fail.
std::string nested_objects(size_t levels) {
  std::string text;
  for (size_t i = 0; i < levels; ++i) text += "{\"k\":";
  text += "1";
  return text + std::string(levels, '}');
}

TEST(BoundedJson, ReadsWhatNlohmannReads) {
  const char* texts[] = {
      "{\"b\":1,\"a\":[true,false,null,\"x\"]}",
      "{\"a\":1,\"a\":{\"b\":2}}",  // the later value wins
      "[{\"a\":[]},{},[[]],\"\\u00e9\\ud83d\\ude00\"]",
      "[18446744073709551615, -9223372036854775808, 1.5e300, -0.0, 12]",
      "\xEF\xBB\xBF{\"bom\":true}",
      "  \"plain\"  \n",
      "3",
      "{\"a\":[1,2,{\"b\":[3,{\"c\":null}]}],\"d\":{}}",
      // Not JSON.
      "",
      "{\"a\":1,}",
      "[1] 2",
      "{\"a\"",
      "[\"\\ud800\"]",
      "nul",
      "[1e999]",
  };
  for (const char* text : texts) {
    // The false turns exceptions off: broken text gives a discarded value, which picks the branch
    // below.
    const json expected = json::parse(text, nullptr, false);
    const BoundedJson got = read_bounded_json(text);
    if (expected.is_discarded()) {
      EXPECT_EQ(got.fault, JsonFault::NotJson) << text;
      EXPECT_TRUE(got.value.is_discarded()) << text;
    } else {
      ASSERT_TRUE(got.ok()) << text;
      EXPECT_EQ(got.value, expected) << text;
      // nlohmann compares numbers across kinds, so 12 equals 12.0; only the written text tells an
      // integer from a float.
      EXPECT_EQ(got.value.dump(), expected.dump()) << text;  // number kinds too
    }
  }
}

TEST(BoundedJson, StopsAtTheFirstLevelPastTheBound) {
  struct Case {
    const char* name;
    std::string text;
    size_t max_depth;
    JsonFault fault;
  };
  // Closing a container gives its level back, so the siblings row reaches 3 through "[[[]]]"
  // alone. The two broken rows differ in order: "[[1,]" fails at level 2 before the deep part is
  // read, while nested(5) stops at its fourth bracket, before the stray brace.
  const Case cases[] = {
      {"arrays at the bound", nested(kJsonDepthLimit), kJsonDepthLimit, JsonFault::None},
      {"arrays one past", nested(kJsonDepthLimit + 1), kJsonDepthLimit, JsonFault::TooDeep},
      {"objects at the bound", nested_objects(kJsonDepthLimit), kJsonDepthLimit, JsonFault::None},
      {"objects one past", nested_objects(kJsonDepthLimit + 1), kJsonDepthLimit, JsonFault::TooDeep},
      {"a million levels", nested(1000000), kJsonDepthLimit, JsonFault::TooDeep},
      {"a million opened, never closed", std::string(1000000, '['), kJsonDepthLimit, JsonFault::TooDeep},
      {"brackets inside a string count for nothing", "[\"" + std::string(5000, '[') + "\"]", 1, JsonFault::None},
      {"siblings do not add up", "[[],[],[[]],{}]", 3, JsonFault::None},
      {"a scalar nests no level", "17", 0, JsonFault::None},
      {"broken before the bound is not JSON", "[[1,]" + nested(10), 3, JsonFault::NotJson},
      {"broken after the bound is still too deep", nested(5) + "}", 3, JsonFault::TooDeep},
  };
  for (const Case& c : cases) {
    const BoundedJson got = read_bounded_json(c.text, {.max_depth = c.max_depth});
    EXPECT_EQ(got.fault, c.fault) << c.name;
  }
  const BoundedJson at_bound = read_bounded_json(nested(kJsonDepthLimit, "7"));
  const json* inner = &at_bound.value;
  // Steps down through all 1000 arrays to the 7, proving that the deepest permitted level is built
  // and not left empty.
  for (size_t i = 0; i < kJsonDepthLimit; ++i) {
    ASSERT_TRUE(inner->is_array() && inner->size() == 1) << i;
    inner = &(*inner)[0];
  }
  EXPECT_EQ(*inner, 7);
}

TEST(BoundedJson, PastTheBoundNamesWhereAndKeepsWhatCameBefore) {
  const std::string text = "{\"k\":\"key\",\"p\":{\"a\":1,\"extra\":[" + nested(10) + "]},\"after\":1}";
  const BoundedJson got = read_bounded_json(text, {.max_depth = 6});
  ASSERT_EQ(got.fault, JsonFault::TooDeep);
  // The top object, "p" and "extra" are levels 1 to 3, and three of the ten arrays fill levels 4
  // to 6. The fourth would be level 7, so it and the three open ones give the four empty names.
  // The top level has no name in the path.
  const std::vector<std::string> path = {"p", "extra", "", "", "", ""};
  EXPECT_EQ(got.fault_path, path);
  EXPECT_EQ(got.value["k"], "key");
  EXPECT_EQ(got.value["p"]["a"], 1);
  EXPECT_FALSE(got.value.contains("after"));

  const BoundedJson top = read_bounded_json(nested(3), {.max_depth = 2});
  EXPECT_EQ(top.fault_path, (std::vector<std::string>{"", ""}));
}

// Every kind of value counts, a member too; a text of exactly the bound reads whole, and
// one value less in the bound stops the reading there.
TEST(BoundedJson, CountsEveryValueItBuilds) {
  struct Case {
    const char* name;
    std::string text;
    size_t values;
  };
  // A repeated name is counted again although it adds no member to the result: {"a":1,"a":2} is
  // the object, then name and value twice, so 5.
  const Case cases[] = {
      {"a number", "0", 1},
      {"a string", "\"\"", 1},
      {"literals", "[true,false,null]", 4},
      {"empty arrays", "[[],[[]]]", 4},
      {"an object and its member", "{\"a\":{}}", 3},
      {"a repeated member each time", "{\"a\":1,\"a\":2}", 5},
      {"numbers of every kind", "[1.5,-2,18446744073709551615]", 4},
      {"strings in an object", "{\"a\":\"x\",\"b\":[\"\"]}", 6},
  };
  for (const Case& c : cases) {
    const BoundedJson at = read_bounded_json(c.text, {.max_values = c.values});
    ASSERT_TRUE(at.ok()) << c.name;
    EXPECT_EQ(at.value, json::parse(c.text)) << c.name;
    EXPECT_EQ(read_bounded_json(c.text, {.max_values = c.values - 1}).fault, JsonFault::TooMany) << c.name;
  }

  // The bound itself: an array and 999,999 zeros, then one zero more.
  std::string text = "[0";
  // "[0" already holds two values, the array and one zero, so the loop starts at 2 to end on
  // exactly the limit.
  for (size_t i = 2; i < kJsonValueLimit; ++i) text += ",0";
  const BoundedJson at_bound = read_bounded_json(text + "]");
  ASSERT_TRUE(at_bound.ok());
  EXPECT_EQ(at_bound.value.size(), kJsonValueLimit - 1);
  const BoundedJson past = read_bounded_json(text + ",0]");
  EXPECT_EQ(past.fault, JsonFault::TooMany);
  EXPECT_EQ(past.value.size(), kJsonValueLimit - 1);  // nothing built beyond the bound
  // Far past it, the reading stops at the bound all the same, broken text after it or not.
  std::string wide = "[";
  for (size_t i = 0; i < 3 * kJsonValueLimit; ++i) wide += "[],";
  EXPECT_EQ(read_bounded_json(wide + "[]]").fault, JsonFault::TooMany);
  const BoundedJson unclosed = read_bounded_json(wide);
  EXPECT_EQ(unclosed.fault, JsonFault::TooMany);
  EXPECT_EQ(unclosed.value.size(), kJsonValueLimit - 1);
  // Deep: whichever bound comes first.
  EXPECT_EQ(read_bounded_json(nested(2000), {.max_values = 10}).fault, JsonFault::TooMany);
  // One bracket is one value: 2000 of them never reach a count of 5000, so the 1001st passes the
  // depth bound first.
  EXPECT_EQ(read_bounded_json(nested(2000), {.max_values = 5000}).fault, JsonFault::TooDeep);
}

TEST(BoundedJson, PastTheCountNamesTheValueOrMemberThatPassedIt) {
  struct Case {
    const char* name;
    std::string text;
    size_t max_values;
    std::vector<std::string> path;
    json kept;
  };
  // What is kept depends on where the count runs out. In the second row the name "b" is the 6th
  // value and fits, so the member exists as null when its array, the 7th, is refused. In the third
  // row "b" itself is the 6th against a bound of 5; it is refused before being inserted, so only
  // the path shows it.
  const Case cases[] = {
      {"an element", "{\"k\":1,\"p\":{\"a\":[0,0,0]}}", 8, {"p", "a", ""},
       json::parse("{\"k\":1,\"p\":{\"a\":[0]}}")},
      {"a member's value", "{\"p\":{\"a\":0,\"b\":[]}}", 6, {"p", "b"}, json::parse("{\"p\":{\"a\":0,\"b\":null}}")},
      {"a member", "{\"p\":{\"a\":0,\"b\":0}}", 5, {"p", "b"}, json::parse("{\"p\":{\"a\":0}}")},
      {"the top value", "[]", 0, {""}, nullptr},
  };
  for (const Case& c : cases) {
    const BoundedJson got = read_bounded_json(c.text, {.max_values = c.max_values});
    ASSERT_EQ(got.fault, JsonFault::TooMany) << c.name;
    EXPECT_EQ(got.fault_path, c.path) << c.name;
    EXPECT_EQ(got.value, c.kept) << c.name;
  }
}

// Past the build depth the containers stay empty, while what they hold is read against
// both bounds: the same texts pass the same bound at the same place as when built whole.
TEST(BoundedJson, ReadsWithoutBuildingPastTheBuildDepth) {
  const BoundedJson outline = read_bounded_json("{\"k\":\"x\",\"p\":{\"a\":[1,{\"b\":2}]},\"q\":[3],\"k\":\"y\"}",
                                                {.max_build_depth = 1});
  ASSERT_TRUE(outline.ok());
  EXPECT_EQ(outline.value, json::parse("{\"k\":\"y\",\"p\":{},\"q\":[]}"));
  // At build depth 0 even the top array stays empty, but it still shows its kind.
  EXPECT_EQ(read_bounded_json("[1,[2]]", {.max_build_depth = 0}).value, json::array());

  struct Case {
    const char* name;
    std::string text;
    JsonReadOptions options;
  };
  const Case cases[] = {
      {"past the count in an element", "{\"k\":1,\"p\":{\"a\":[0,[0,0]]}}", {.max_values = 8}},
      {"past the count at a member", "{\"p\":{\"a\":{\"b\":0,\"c\":0}}}", {.max_values = 6}},
      {"past the count at a member's value", "{\"p\":{\"a\":{\"b\":0,\"c\":[]}}}", {.max_values = 7}},
      {"past the depth", "{\"p\":{\"x\":" + nested(10) + "}}", {.max_depth = 6}},
      {"within both", "{\"p\":{\"x\":" + nested(3) + "}}", {.max_depth = 6}},
      {"broken before a bound", "{\"p\":{\"x\":[1,]}}", {.max_values = 100}},
  };
  for (const Case& c : cases) {
    JsonReadOptions outline_options = c.options;
    // Only the top object gets its members built. Names below "p" then have no place in the tree
    // to point to and are held by the reader itself, so equal paths show that both ways of keeping
    // names agree.
    outline_options.max_build_depth = 1;
    const BoundedJson whole = read_bounded_json(c.text, c.options);
    const BoundedJson read = read_bounded_json(c.text, outline_options);
    EXPECT_EQ(read.fault, whole.fault) << c.name;
    EXPECT_EQ(read.fault_path, whole.fault_path) << c.name;
  }
}

TEST(BoundedJson, ReportsEachKeyWithItsDepth) {
  std::vector<std::pair<size_t, std::string>> keys;
  const BoundedJson got = read_bounded_json("{\"a\":{\"b\":[{\"c\":1}]},\"a\":2}", {
      .on_key = [&](size_t depth, const std::string& key) { keys.emplace_back(depth, key); },
  });
  ASSERT_TRUE(got.ok());
  // Arrays add to the depth though they have no names: "c" is in the object at level 4, below the
  // top object, the object of "a" and the array of "b". The repeated "a" is reported twice.
  const std::vector<std::pair<size_t, std::string>> expected = {{1, "a"}, {2, "b"}, {4, "c"}, {1, "a"}};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(got.value, json::parse("{\"a\":2}"));
}

TEST(BoundedJson, BoundTexts) {
  EXPECT_EQ(json_depth_text(), "JSON nested deeper than 1000 levels");
  EXPECT_EQ(json_depth_text(3), "JSON nested deeper than 3 levels");
  EXPECT_EQ(json_count_text(), "JSON with more than 1000000 values");
  EXPECT_EQ(json_count_text(3), "JSON with more than 3 values");
}

}  // namespace
}  // namespace orlim

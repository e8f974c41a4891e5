#include "base/bounded_json.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace orlim {
namespace {

using nlohmann::json;

std::string nested(size_t levels, const std::string& inside = "") {
  return std::string(levels, '[') + inside + std::string(levels, ']');
}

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
    const json expected = json::parse(text, nullptr, false);
    const BoundedJson got = read_bounded_json(text);
    if (expected.is_discarded()) {
      EXPECT_EQ(got.fault, JsonFault::NotJson) << text;
      EXPECT_TRUE(got.value.is_discarded()) << text;
    } else {
      ASSERT_TRUE(got.ok()) << text;
      EXPECT_EQ(got.value, expected) << text;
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
  const std::vector<std::string> path = {"p", "extra", "", "", "", ""};
  EXPECT_EQ(got.deep_path, path);
  EXPECT_EQ(got.value["k"], "key");
  EXPECT_EQ(got.value["p"]["a"], 1);
  EXPECT_FALSE(got.value.contains("after"));

  const BoundedJson top = read_bounded_json(nested(3), {.max_depth = 2});
  EXPECT_EQ(top.deep_path, (std::vector<std::string>{"", ""}));
}

TEST(BoundedJson, ReportsEachKeyWithItsDepth) {
  std::vector<std::pair<size_t, std::string>> keys;
  const BoundedJson got = read_bounded_json("{\"a\":{\"b\":[{\"c\":1}]},\"a\":2}", {
      .on_key = [&](size_t depth, const std::string& key) { keys.emplace_back(depth, key); },
  });
  ASSERT_TRUE(got.ok());
  const std::vector<std::pair<size_t, std::string>> expected = {{1, "a"}, {2, "b"}, {4, "c"}, {1, "a"}};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(got.value, json::parse("{\"a\":2}"));
}

TEST(BoundedJson, DepthText) {
  EXPECT_EQ(json_depth_text(), "JSON nested deeper than 1000 levels");
  EXPECT_EQ(json_depth_text(3), "JSON nested deeper than 3 levels");
}

}  // namespace
}  // namespace orlim

// Reading JSON text that comes from outside (a page's message, a program's output, a
// file, an HTTP answer) with a bound on how deep it nests. The value is built level by
// level from the parser's events and the parser stops at the first level past the bound,
// so nothing deeper is ever built; everything that later copies, writes or compares a
// value it gave (all recursive in nlohmann) stays within the bound.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orlim {

// Arrays and objects inside one another; a scalar alone nests 0 levels, "[]" one.
inline constexpr size_t kJsonDepthLimit = 1000;

enum class JsonFault { None, NotJson, TooDeep };

struct BoundedJson {
  nlohmann::json value;  // discarded unless fault is None (past the bound: see below)
  JsonFault fault = JsonFault::None;
  // Past the bound only: `value` holds what was read up to that point, and deep_path the
  // member names from the top down to the container that would have passed it (an empty
  // name for an array's element).
  std::vector<std::string> deep_path;
  bool ok() const { return fault == JsonFault::None; }
};

struct JsonReadOptions {
  size_t max_depth = kJsonDepthLimit;
  // Every member name as it is read, with its depth (1 for the top object's members).
  std::function<void(size_t depth, const std::string& key)> on_key{};
};

// The text as one JSON value, read exactly as nlohmann::json::parse reads it (a leading
// byte-order mark skipped, white space only after the value).
BoundedJson read_bounded_json(std::string_view text, const JsonReadOptions& options = {});

// "JSON nested deeper than {max_depth} levels".
std::string json_depth_text(size_t max_depth = kJsonDepthLimit);

}  // namespace orlim

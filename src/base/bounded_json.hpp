// Reading JSON text that comes from outside (a page's message, a program's output, a
// file, an HTTP answer) with bounds on how deep it nests and on how many values it holds.
// The value is built level by level from the parser's events and the parser stops at the
// first level or value past a bound, so nothing beyond it is ever built; everything that
// later copies, writes or compares a value it gave (all recursive in nlohmann) stays
// within the depth bound, and the memory it takes within the count bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orlim {

// Arrays and objects inside one another; a scalar alone nests 0 levels, "[]" one.
inline constexpr size_t kJsonDepthLimit = 1000;
// Values of every kind: arrays, objects, members, strings, numbers and literals; "[]" is
// one value, {"a":[0]} four. Each costs a node, and most a heap block too, for as little
// as two bytes of text.
inline constexpr size_t kJsonValueLimit = 1000000;

enum class JsonFault { None, NotJson, TooDeep, TooMany };

struct BoundedJson {
  nlohmann::json value;  // discarded unless fault is None (past a bound: see below)
  JsonFault fault = JsonFault::None;
  // Past a bound only: `value` holds what was read up to that point, and fault_path the
  // member names from the top down to the container that would have passed the depth, or
  // to the value or member that would have passed the count (an empty name for an
  // array's element).
  std::vector<std::string> fault_path;
  bool ok() const { return fault == JsonFault::None; }
};

struct JsonReadOptions {
  size_t max_depth = kJsonDepthLimit;
  size_t max_values = kJsonValueLimit;
  // Containers nested deeper than this stay empty: what they hold is read and counted
  // against both bounds, not built (to learn whether a text passes a bound, and where,
  // without building it).
  size_t max_build_depth = SIZE_MAX;
  // Every member name as it is read, with its depth (1 for the top object's members).
  std::function<void(size_t depth, const std::string& key)> on_key{};
};

// The text as one JSON value, read exactly as nlohmann::json::parse reads it (a leading
// byte-order mark skipped, white space only after the value).
BoundedJson read_bounded_json(std::string_view text, const JsonReadOptions& options = {});

// "JSON nested deeper than {max_depth} levels".
std::string json_depth_text(size_t max_depth = kJsonDepthLimit);
// "JSON with more than {max_values} values".
std::string json_count_text(size_t max_values = kJsonValueLimit);

}  // namespace orlim

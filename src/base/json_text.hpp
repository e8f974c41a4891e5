// JSON text written straight, for a reply too large to hold as a tree of values first.
// It reads as the JSON writer's own text for the same value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orlim {

// `text` as a JSON string, quotes included; invalid UTF-8 is decoded lossily first.
void append_json_string(std::string& out, std::string_view text);
void append_json_number(std::string& out, uint64_t value);
inline void append_json_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

}  // namespace orlim

/*
 * Reads named command arguments out of an invocation's JSON payload and turns mismatches into
 * uniform error texts. A public reader picks a converter and passes it to read_required or
 * read_optional; these locate the value through member, apply the converter and wrap its bare
 * reason with the key and command. Text readers also go through or_held, which takes long texts
 * from where the message parser left them. The read functions leave the payload as it is, while
 * the take functions move strings out of it.
 */
#include "framework/args.hpp"

#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

namespace orlim::fw {

// The key comes before the command in the text although the parameters are in the other order. Key
// "cols" and command "pty_resize" give: invalid args `cols` for command `pty_resize`: followed by
// the reason.
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

namespace {

std::string wrap(const Invocation& inv, const char* key, const std::string& reason) {
  return invalid_args_text(inv.command, key, reason);
}

// What the mismatch text calls a JSON value. String contents stay out of the text.
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "a sequence";
    case json::value_t::object: return "a map";
    default: return "a byte array";
  }
}

// For a value of the wrong JSON kind, such as a string where a number belongs; invalid_value below
// is for a value of the right kind that lies out of range.
Error invalid_type(const json& v, const char* expected) {
  return Error{"invalid type: " + describe(v) + ", expected " + expected};
}
Error invalid_value(const json& v, const char* expected) {
  return Error{"invalid value: " + describe(v) + ", expected " + expected};
}

// Converters from one present, non-null JSON value; the error is the bare reason.
Result<std::string> to_text(const json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}

// get_ref yields a reference to the string inside the JSON value, so the view points into the
// payload. Using get here would make a temporary and leave the view dangling.
Result<std::string_view> to_text_view(const json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return std::string_view(v.get_ref<const std::string&>());
}

// The member stays in the payload as a string with its content moved away. A second take of the
// same key therefore succeeds with whatever the move left, and does not report a missing key.
Result<std::string> take_text(json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return std::move(v.get_ref<std::string&>());
}

Result<std::vector<std::string>> take_text_list(json& v) {
  if (!v.is_array()) return invalid_type(v, "a sequence of strings");
  // All items are checked before the first one is moved, so a list with a bad member is refused
  // with its strings still in place. to_text_list can do both in one pass because it copies.
  for (const auto& item : v) {
    if (!item.is_string()) return invalid_type(item, "a string");
  }
  std::vector<std::string> out;
  out.reserve(v.size());
  for (auto& item : v) out.push_back(std::move(item.get_ref<std::string&>()));
  return out;
}

Result<std::vector<std::string>> to_text_list(const json& v) {
  if (!v.is_array()) return invalid_type(v, "a sequence of strings");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    if (!item.is_string()) return invalid_type(item, "a string");
    out.push_back(item.get_ref<const std::string&>());
  }
  return out;
}

// JSON integers only (a fraction is a type error), then the range of T.
template <class T>
Result<T> to_unsigned(const json& v, const char* name) {
  // The JSON parser stores non-negative integers as unsigned, so this branch handles the usual
  // case and covers the full 64-bit range. For uint16_t, 70000 exceeds 65535 and is an invalid
  // value, not a truncated 4464.
  if (v.is_number_unsigned()) {
    auto n = v.get<uint64_t>();
    if (n > std::numeric_limits<T>::max()) return invalid_value(v, name);
    return static_cast<T>(n);
  }
  // Reached by negative integers and by signed values set from code. The sign is tested before the
  // cast, because -1 cast to uint64_t would be the largest value and would pass as a valid u64.
  if (v.is_number_integer()) {
    auto n = v.get<int64_t>();
    if (n < 0 || static_cast<uint64_t>(n) > std::numeric_limits<T>::max()) return invalid_value(v, name);
    return static_cast<T>(n);
  }
  return invalid_type(v, name);
}

// Integers are accepted too, so 800 reads as 800.0. Integers beyond 2^53 may be rounded to the
// nearest double.
Result<double> to_f64(const json& v) {
  if (!v.is_number()) return invalid_type(v, "f64");
  return v.get<double>();
}

Result<float> to_f32(const json& v) {
  if (!v.is_number()) return invalid_type(v, "f32");
  double d = v.get<double>();
  // Out of float range saturates to infinity instead of an undefined conversion.
  if (d > FLT_MAX) return std::numeric_limits<float>::infinity();
  if (d < -FLT_MAX) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

Result<bool> to_bool(const json& v) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  return v.get<bool>();
}

// The member named `key`, null when absent (a non-object payload has no members);
// a raw-bytes payload has no named arguments at all.
Result<const json*> member(const Invocation& inv, const char* key) {
  // This test comes first because a bytes payload need not carry a JSON object, and an optional
  // argument would otherwise look merely absent. The error is already wrapped, so both callers
  // pass it on unchanged.
  if (inv.payload.is_bytes)
    return Error{wrap(inv, key,
                      "command " + inv.command + " expected a value for key " + key +
                          " but the IPC call used a bytes payload")};
  const json& obj = inv.payload.value;
  if (!obj.is_object()) return static_cast<const json*>(nullptr);
  auto it = obj.find(key);
  if (it == obj.end()) return static_cast<const json*>(nullptr);
  // Points into the payload itself, so it holds only while that object is left unmodified.
  return &*it;
}

template <class T, class Convert>
Result<std::optional<T>> read_optional(const Invocation& inv, const char* key, Convert convert) {
  auto found = member(inv, key);
  if (!found) return std::move(found).take_error();
  const json* v = *found;
  // Absent and null both count as not given and skip the converter. A present value of the wrong
  // type is still an error, not an empty optional.
  if (!v || v->is_null()) return std::optional<T>();
  auto converted = convert(*v);
  if (!converted) return Error{wrap(inv, key, converted.error())};
  return std::optional<T>(std::move(converted).value());
}

// Absence and null give different errors here: a missing key is named as such, whereas null
// reaches the converter and is refused as the wrong type.
template <class T, class Convert>
Result<T> read_required(const Invocation& inv, const char* key, Convert convert) {
  auto found = member(inv, key);
  if (!found) return std::move(found).take_error();
  const json* v = *found;
  if (!v) return Error{wrap(inv, key, "command " + inv.command + " missing required key " + key)};
  auto converted = convert(*v);  // null included: it is a value of the wrong type
  if (!converted) return Error{wrap(inv, key, converted.error())};
  return std::move(converted).value();
}

// A text reader that reads a member left in the message's text (Payload::held) from there;
// in `value` such a member is a string, so every other reading of it is the same.
template <class T, class Convert>
auto or_held(const Invocation& inv, const char* key, Convert convert) {
  // The closure keeps a reference to the invocation and the bare key pointer, so it must not
  // outlive the reader call that builds it.
  return [&inv, key, convert](const json& v) -> Result<T> {
    if (v.is_string()) {
      if (const std::string_view* held = inv.payload.held_text(key)) return T(*held);
    }
    return convert(v);
  };
}

}  // namespace

Result<std::string> read_text_arg(const Invocation& inv, const char* key) {
  return read_required<std::string>(inv, key, or_held<std::string>(inv, key, to_text));
}
Result<std::optional<std::string>> read_optional_text_arg(const Invocation& inv, const char* key) {
  return read_optional<std::string>(inv, key, or_held<std::string>(inv, key, to_text));
}
Result<std::string_view> read_text_view_arg(const Invocation& inv, const char* key) {
  return read_required<std::string_view>(inv, key, or_held<std::string_view>(inv, key, to_text_view));
}
Result<std::optional<std::string_view>> read_optional_text_view_arg(const Invocation& inv, const char* key) {
  return read_optional<std::string_view>(inv, key, or_held<std::string_view>(inv, key, to_text_view));
}
// The taking readers find the member through the same reading, then move out of it: the
// invocation is the caller's to change. A held text is copied.
Result<std::string> take_text_arg(Invocation& inv, const char* key) {
  // The const_cast is sound because the invocation arrives by non-const reference; constness was
  // added only by passing it through the shared read path.
  return read_required<std::string>(
      inv, key, or_held<std::string>(inv, key, [](const json& v) { return take_text(const_cast<json&>(v)); }));
}
Result<std::optional<std::string>> take_optional_text_arg(Invocation& inv, const char* key) {
  return read_optional<std::string>(
      inv, key, or_held<std::string>(inv, key, [](const json& v) { return take_text(const_cast<json&>(v)); }));
}
// No held lookup is needed, as that lookup applies to members that are strings, and a string is
// refused here anyway.
Result<std::vector<std::string>> take_text_list_arg(Invocation& inv, const char* key) {
  return read_required<std::vector<std::string>>(inv, key,
                                                  [](const json& v) { return take_text_list(const_cast<json&>(v)); });
}
Result<std::vector<std::string>> read_text_list_arg(const Invocation& inv, const char* key) {
  return read_required<std::vector<std::string>>(inv, key, to_text_list);
}
Result<uint16_t> read_u16_arg(const Invocation& inv, const char* key) {
  // The type name is passed beside the template argument because it appears in the error: -1 gives
  // "invalid value: integer `-1`, expected u16".
  return read_required<uint16_t>(inv, key, [](const json& v) { return to_unsigned<uint16_t>(v, "u16"); });
}
Result<std::optional<uint16_t>> read_optional_u16_arg(const Invocation& inv, const char* key) {
  return read_optional<uint16_t>(inv, key, [](const json& v) { return to_unsigned<uint16_t>(v, "u16"); });
}
Result<uint32_t> read_u32_arg(const Invocation& inv, const char* key) {
  return read_required<uint32_t>(inv, key, [](const json& v) { return to_unsigned<uint32_t>(v, "u32"); });
}
Result<std::optional<uint32_t>> read_optional_u32_arg(const Invocation& inv, const char* key) {
  return read_optional<uint32_t>(inv, key, [](const json& v) { return to_unsigned<uint32_t>(v, "u32"); });
}
Result<uint64_t> read_u64_arg(const Invocation& inv, const char* key) {
  return read_required<uint64_t>(inv, key, [](const json& v) { return to_unsigned<uint64_t>(v, "u64"); });
}
Result<std::optional<uint64_t>> read_optional_u64_arg(const Invocation& inv, const char* key) {
  return read_optional<uint64_t>(inv, key, [](const json& v) { return to_unsigned<uint64_t>(v, "u64"); });
}
Result<std::optional<uint64_t>> read_optional_size_arg(const Invocation& inv, const char* key) {
  // Has the same 64-bit range as the u64 reader; only the type named in the error differs.
  return read_optional<uint64_t>(inv, key, [](const json& v) { return to_unsigned<uint64_t>(v, "usize"); });
}
Result<double> read_f64_arg(const Invocation& inv, const char* key) {
  return read_required<double>(inv, key, to_f64);
}
Result<std::optional<double>> read_optional_f64_arg(const Invocation& inv, const char* key) {
  return read_optional<double>(inv, key, to_f64);
}
Result<std::optional<float>> read_optional_f32_arg(const Invocation& inv, const char* key) {
  return read_optional<float>(inv, key, to_f32);
}
Result<bool> read_bool_arg(const Invocation& inv, const char* key) {
  return read_required<bool>(inv, key, to_bool);
}
Result<std::optional<bool>> read_optional_bool_arg(const Invocation& inv, const char* key) {
  return read_optional<bool>(inv, key, to_bool);
}

std::string state_not_managed_text(const std::string& command, const char* key) {
  return "state not managed for field `" + std::string(key) + "` on command `" + command +
         "`. You must call `.manage()` before using this command";
}

// An empty window handle means that the call did not come from a window, so callers can use a
// successful result without a further null test.
Result<Window> read_calling_window(const Invocation& inv) {
  if (!inv.window) return Error{"current webview is not a WebviewWindow"};
  return inv.window;
}

}  // namespace orlim::fw

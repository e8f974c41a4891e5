// Named-argument readers shared by every command. Errors carry the full outer text
// "invalid args `{key}` for command `{cmd}`: {reason}".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "framework/app.hpp"
#include "framework/invocation.hpp"

namespace orlim::fw {

// The outer text of an argument error.
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);

Result<std::string> read_text_arg(const Invocation& inv, const char* key);
Result<std::optional<std::string>> read_optional_text_arg(const Invocation& inv, const char* key);
// The same reading, as a view into the invocation's payload instead of a copy: for large
// texts (an upload chunk). Valid while the invocation's payload is.
Result<std::string_view> read_text_view_arg(const Invocation& inv, const char* key);
Result<std::optional<std::string_view>> read_optional_text_view_arg(const Invocation& inv, const char* key);
// The same readings, moving the value out of the payload instead of copying it (an
// upload chunk is megabytes): for a caller that reads each key once and then drops the
// invocation, as the command frame does.
Result<std::string> take_text_arg(Invocation& inv, const char* key);
Result<std::optional<std::string>> take_optional_text_arg(Invocation& inv, const char* key);
Result<std::vector<std::string>> take_text_list_arg(Invocation& inv, const char* key);
Result<std::vector<std::string>> read_text_list_arg(const Invocation& inv, const char* key);
Result<uint16_t> read_u16_arg(const Invocation& inv, const char* key);
Result<std::optional<uint16_t>> read_optional_u16_arg(const Invocation& inv, const char* key);
Result<uint32_t> read_u32_arg(const Invocation& inv, const char* key);
Result<std::optional<uint32_t>> read_optional_u32_arg(const Invocation& inv, const char* key);
Result<uint64_t> read_u64_arg(const Invocation& inv, const char* key);
Result<std::optional<uint64_t>> read_optional_u64_arg(const Invocation& inv, const char* key);
Result<std::optional<uint64_t>> read_optional_size_arg(const Invocation& inv, const char* key);
Result<double> read_f64_arg(const Invocation& inv, const char* key);
Result<std::optional<double>> read_optional_f64_arg(const Invocation& inv, const char* key);
Result<std::optional<float>> read_optional_f32_arg(const Invocation& inv, const char* key);
Result<bool> read_bool_arg(const Invocation& inv, const char* key);
Result<std::optional<bool>> read_optional_bool_arg(const Invocation& inv, const char* key);

// "state not managed for field `{key}` on command `{cmd}`. You must call `.manage()` before using this command"
template <class T>
Result<std::shared_ptr<T>> read_state(const Invocation& inv, const char* key);
std::string state_not_managed_text(const std::string& command, const char* key);

// The calling window, or "current webview is not a WebviewWindow".
Result<Window> read_calling_window(const Invocation& inv);

// For an adapter's parameter reads: true when `r` holds its value; otherwise answers the
// call with the error (the first failing parameter wins) and gives false, so it stops.
template <class T>
bool take_or_answer(Result<T>& r, Invocation& inv) {
  if (r) return true;
  reply_unit_result(inv.responder, std::move(r).take_error());
  return false;
}

template <class T>
Result<std::shared_ptr<T>> read_state(const Invocation& inv, const char* key) {
  auto state = inv.app ? inv.app->states().get<T>() : nullptr;
  if (!state) return Error{state_not_managed_text(inv.command, key)};
  return state;
}

}  // namespace orlim::fw

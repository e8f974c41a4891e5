// Typed argument steps over the framework's readers. A command lists its steps in the
// order its contract reads them; the binder runs them in that order and the first failure
// wins, with the reader's own text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "framework/args.hpp"
#include "framework/invocation.hpp"

namespace orlim::commands {

template <class T>
struct Arg {
  using type = T;
  const char* key;
  Result<T> (*read)(const fw::Invocation&, const char*);
};

inline Arg<std::string> text(const char* key) { return {key, fw::read_text_arg}; }
inline Arg<std::optional<std::string>> optional_text(const char* key) { return {key, fw::read_optional_text_arg}; }
// A view into the call's payload, for large texts (upload chunks): no copy. The frame
// keeps the payload for as long as the body runs.
inline Arg<std::string_view> text_view(const char* key) { return {key, fw::read_text_view_arg}; }
inline Arg<std::vector<std::string>> text_list(const char* key) { return {key, fw::read_text_list_arg}; }
inline Arg<uint16_t> u16(const char* key) { return {key, fw::read_u16_arg}; }
inline Arg<std::optional<uint16_t>> optional_u16(const char* key) { return {key, fw::read_optional_u16_arg}; }
inline Arg<uint32_t> u32(const char* key) { return {key, fw::read_u32_arg}; }
inline Arg<std::optional<uint32_t>> optional_u32(const char* key) { return {key, fw::read_optional_u32_arg}; }
inline Arg<uint64_t> u64(const char* key) { return {key, fw::read_u64_arg}; }
inline Arg<std::optional<uint64_t>> optional_u64(const char* key) { return {key, fw::read_optional_u64_arg}; }
// A non-negative JSON integer that fits in 64 bits.
inline Arg<std::optional<uint64_t>> optional_size(const char* key) { return {key, fw::read_optional_size_arg}; }
inline Arg<double> f64(const char* key) { return {key, fw::read_f64_arg}; }
inline Arg<std::optional<double>> optional_f64(const char* key) { return {key, fw::read_optional_f64_arg}; }
inline Arg<std::optional<float>> optional_f32(const char* key) { return {key, fw::read_optional_f32_arg}; }
inline Arg<bool> boolean(const char* key) { return {key, fw::read_bool_arg}; }
inline Arg<std::optional<bool>> optional_bool(const char* key) { return {key, fw::read_optional_bool_arg}; }

namespace detail {
template <class T>
Result<std::shared_ptr<T>> read_state_step(const fw::Invocation& inv, const char* key) {
  return fw::read_state<T>(inv, key);
}
inline Result<fw::Window> read_window_step(const fw::Invocation& inv, const char*) {
  return fw::read_calling_window(inv);
}
}  // namespace detail

// A managed state as a step: "state not managed …" when the build holds none.
template <class T>
Arg<std::shared_ptr<T>> state(const char* key) {
  return {key, detail::read_state_step<T>};
}
// The calling window as a step: "current webview is not a WebviewWindow" without one.
inline Arg<fw::Window> calling_window() { return {"", detail::read_window_step}; }

template <class... T>
std::tuple<Arg<T>...> args(Arg<T>... steps) {
  return {steps...};
}

// Runs the steps in order; the first failing step's error is the answer.
template <class... T>
Result<std::tuple<T...>> read_steps(const fw::Invocation& inv, const std::tuple<Arg<T>...>& steps) {
  std::optional<Error> failure;
  auto run = [&]<class V>(const Arg<V>& step) -> std::optional<V> {
    if (failure) return std::nullopt;
    auto r = step.read(inv, step.key);
    if (!r) {
      failure = std::move(r).take_error();
      return std::nullopt;
    }
    return std::optional<V>(std::move(*r));
  };
  // A braced list runs its elements left to right.
  auto values = std::apply([&](const auto&... s) { return std::tuple<std::optional<T>...>{run(s)...}; }, steps);
  if (failure) return std::move(*failure);
  return std::apply([](auto&... v) { return std::tuple<T...>{std::move(*v)...}; }, values);
}

}  // namespace orlim::commands

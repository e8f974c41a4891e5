// Numbers of the system monitor's answers: non-finite values go out as null, and
// counters never wrap.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace orlim::sysmon {

inline nlohmann::json finite_or_null(double v) { return std::isfinite(v) ? nlohmann::json(v) : nullptr; }
// Single-precision readings are widened as they stand: 33.3f goes out as 33.29999923706055.
inline nlohmann::json finite_or_null(float v) { return finite_or_null(static_cast<double>(v)); }
inline nlohmann::json finite_or_null(const std::optional<float>& v) {
  return v ? finite_or_null(*v) : nlohmann::json(nullptr);
}
inline nlohmann::json finite_or_null(const std::optional<double>& v) {
  return v ? finite_or_null(*v) : nlohmann::json(nullptr);
}

// Counter arithmetic stops at the ends of the range: a used amount never wraps to 1.8e19.
inline uint64_t saturating_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }
inline uint64_t saturating_mul(uint64_t a, uint64_t b) {
  uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

// A non-negative double to an unsigned integer, dropping the fraction and saturating.
inline uint64_t saturating_u64(double v) {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(v);
}

}  // namespace orlim::sysmon

/*
 * Parses decimal text with one overflow-checked digit loop; the signed and 32-bit parsers take off
 * a single sign, hand the rest to it and then narrow the range.
 */
#include "base/numbers.hpp"

#include <limits>

namespace orlim {

std::optional<uint64_t> parse_u64_digits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned d = static_cast<unsigned>(c - '0');
    // Tested before multiplying, as the product could wrap: at v = 1844674407370955161 digit 5
    // meets a limit of the same value and passes, digit 6 lowers the limit by one and fails.
    if (v > (kMax - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::optional<int64_t> parse_i64_digits(std::string_view s) {
  const bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  const auto magnitude = parse_u64_digits(s);
  if (!magnitude) return std::nullopt;
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    if (*magnitude > kMaxPositive + 1) return std::nullopt;
    // Returned directly, since 2^63 does not fit int64_t before the minus is applied.
    if (*magnitude == kMaxPositive + 1) return std::numeric_limits<int64_t>::min();
    return -static_cast<int64_t>(*magnitude);
  }
  if (*magnitude > kMaxPositive) return std::nullopt;
  return static_cast<int64_t>(*magnitude);
}

std::optional<uint32_t> parse_u32_plus(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  const auto v = parse_u64_digits(s);
  if (!v || *v > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

}  // namespace orlim

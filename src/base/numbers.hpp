// Strict number parsing: digits only, no sign, space or base prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orlim {

std::optional<uint64_t> parse_u64_digits(std::string_view text);
// An optional leading "-", then digits.
std::optional<int64_t> parse_i64_digits(std::string_view text);

}  // namespace orlim

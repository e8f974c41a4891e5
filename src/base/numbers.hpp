// Strict number parsing: digits only, no sign, space or base prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orlim {

std::optional<uint64_t> parse_u64_digits(std::string_view text);
// An optional leading "-", then digits.
std::optional<int64_t> parse_i64_digits(std::string_view text);
// A decimal that fits 32 bits, with one optional leading "+" (a lone "+" fails), as
// passwd fields and outside programs' pid columns are read.
std::optional<uint32_t> parse_u32_plus(std::string_view text);

}  // namespace orlim

// What a throw becomes where it is caught: a few words that name its kind and hold none of
// its data (a JSON error's own text may quote the input), and one line on standard error.
#pragma once

#include <string_view>

namespace orlim {

// Call inside a catch block: "out of memory", "a value of the wrong type", "a missing or
// out-of-range value" or "an internal error".
const char* thrown_kind() noexcept;

// Writes "[orlim] {subject} {name} failed: {kind}" (`name` may be empty). Allocates
// nothing, so it works after a failed allocation too.
void log_thrown(std::string_view subject, std::string_view name, const char* kind) noexcept;

}  // namespace orlim

// The user's desktop trash (the freedesktop.org trash folders), through GIO.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace orlim::fm {

// Moves each item into the trash, in order, stopping at the first failure. The error is
// the component's account, without a prefix. Paths whose last component is ".", ".."
// or missing are refused before anything is trashed.
Result<void> move_to_trash(const std::vector<std::string>& paths);

}  // namespace orlim::fm

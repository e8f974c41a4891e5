// The path of the running program, as the kernel knows it.
#pragma once

#include <string>

#include "base/result.hpp"

namespace orlim {

// The path of the running program, or the system's error text.
Result<std::string> current_executable();

}  // namespace orlim

// System error texts: "{message} (os error N)" with the C-locale message.
#pragma once

#include <string>

#include "base/result.hpp"

namespace orlim {

std::string os_error_text(int errnum);
// The same as an error value.
inline Error os_error(int errnum) { return Error{os_error_text(errnum)}; }

}  // namespace orlim

// System error texts: "{message} (os error N)" with the C-locale message.
#pragma once

#include <string>

namespace orlim {

std::string os_error_text(int errnum);

}  // namespace orlim

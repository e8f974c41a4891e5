// What the engine accepts as a password on its command line.
#pragma once

#include <string_view>

namespace orlim::rd {

// At least 8 Unicode scalar values, at most 128 bytes, no quote, no apostrophe, no NUL.
// Used as given: never trimmed.
bool password_acceptable(std::string_view password);

}  // namespace orlim::rd

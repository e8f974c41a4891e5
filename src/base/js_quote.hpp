// A text value written as a double-quoted JavaScript string literal for init scripts.
#pragma once

#include <string>
#include <string_view>

namespace orlim {

// Invalid UTF-8 is decoded lossily first. The result can never end the literal early.
std::string js_quote(std::string_view utf8);

}  // namespace orlim

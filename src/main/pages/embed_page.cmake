# Writes one page template as a raw string constant NAME in OUT.
file(READ ${IN} _text)
file(WRITE ${OUT} "// Generated from ${IN}.\n#pragma once\n#include <string_view>\nnamespace orlim {\ninline constexpr std::string_view ${NAME} = R\"orlimhtml(${_text})orlimhtml\";\n}\n")

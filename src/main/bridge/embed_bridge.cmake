# Joins the bridge parts, substitutes the platform domain and writes them as a raw string.
set(_text "")
foreach(part IN LISTS PARTS)
  file(READ ${part} _p)
  string(APPEND _text "${_p}")
endforeach()
string(REPLACE "@ORLIM_PLATFORM_DOMAIN@" "${DOMAIN}" _text "${_text}")
file(WRITE ${OUT} "// Generated from the bridge parts.\n#pragma once\n#include <string_view>\nnamespace orlim {\ninline constexpr std::string_view kBridgeScript = R\"orlimjs(${_text})orlimjs\";\n}\n")

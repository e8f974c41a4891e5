# Writes the page-side IPC script as a raw string constant.
file(READ ${IN} _text)
file(WRITE ${OUT} "// Generated from src/framework/ipc_script.js.\n#pragma once\n#include <string_view>\nnamespace orlim::fw {\ninline constexpr std::string_view kIpcScriptTemplate = R\"orlimjs(${_text})orlimjs\";\n}\n")

// Start-up: everything before the first window exists, then the event loop.
#pragma once

#include <string>

namespace orlim {

// The program's entry point after the HTTP client's global set-up; never returns.
// `panel` is the executable's own panel address: the gates, the own-page check and the
// default start address follow it.
[[noreturn]] void run_shell(int argc, char** argv, std::string panel);

}  // namespace orlim

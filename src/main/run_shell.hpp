// Start-up: everything before the first window exists, then the event loop.
#pragma once

namespace orlim {

// The program's entry point after the HTTP client's global set-up; never returns.
[[noreturn]] void run_shell(int argc, char** argv);

}  // namespace orlim

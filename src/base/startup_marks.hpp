// Where start-up spends its time: with ORLIM_STARTUP_MARKS set in the environment, each
// mark writes one line "startup-mark NAME SECONDS" (CLOCK_MONOTONIC, the clock that
// outside tools share) to standard error at once. Unset, a mark costs one test of a flag.
// The benchmarks read these lines; nothing in the program depends on them.
#pragma once

namespace orlim {

bool startup_marks_on();
void startup_mark(const char* name);

}  // namespace orlim

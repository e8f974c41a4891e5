/*
 * Prints timestamped progress lines to standard error when an environment variable asks for them.
 */
#include "base/startup_marks.hpp"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace orlim {

bool startup_marks_on() {
  // Read once, at the first call; later changes to the environment have no effect. An empty value
  // counts as set.
  static const bool on = std::getenv("ORLIM_STARTUP_MARKS") != nullptr;
  return on;
}

void startup_mark(const char* name) {
  if (!startup_marks_on()) return;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  char line[160];
  // snprintf answers the untruncated length, so with a long name n can exceed the buffer; the
  // write then stops at 159 bytes.
  int n = std::snprintf(line, sizeof line, "startup-mark %s %lld.%09ld\n", name, static_cast<long long>(ts.tv_sec),
                        ts.tv_nsec);
  // One write per line, unbuffered: marks from several threads never interleave.
  if (n > 0) (void)!::write(STDERR_FILENO, line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}

}  // namespace orlim

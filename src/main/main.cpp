#include <malloc.h>

#include "base/process.hpp"
#include "base/startup_marks.hpp"
#include "main/run_shell.hpp"

int main(int argc, char** argv) {
  orlim::startup_mark("main");
  // An upload passes several buffers of megabytes through malloc for every chunk. With
  // the default thresholds each is a fresh mapping, or heap that was just given back,
  // whose pages the kernel faults in and zeroes again; these keep them for reuse.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  orlim::reset_inherited_signals();
  orlim::run_shell(argc, argv, ORLIM_PANEL_URL);
}

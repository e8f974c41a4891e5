// The folder listing of a 10,000-entry folder against `ls -l --sort=none` of the same
// folder (which reads every item's status too, and sorts nothing). Best of 5 runs.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/process.hpp"
#include "file_manager/fm_listing.hpp"

namespace {

template <class F>
double best_ms(int rounds, F&& run) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 10000;
  char tmpl[] = "/tmp/orlim-fm-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  for (int i = 0; i < entries; ++i) {
    const std::string p = dir + "/file-" + std::to_string(i) + (i % 3 ? ".txt" : "");
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
  size_t listed = 0;
  const double ours = best_ms(5, [&] {
    auto reply = orlim::fm::fm_list(dir);
    listed = reply ? (*reply)["entries"].size() : 0;
    if (reply) (void)reply->dump();  // the reply goes out as text
  });
  const double ls = best_ms(5, [&] {
    (void)orlim::run_capture(orlim::Command{.argv = {"ls", "-l", "--sort=none", dir}}, {.out = size_t{1} << 30});
  });
  std::printf("fm_list of %zu entries: %.1f ms, ls -l --sort=none: %.1f ms, ratio %.2f\n", listed, ours, ls, ours / ls);
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}

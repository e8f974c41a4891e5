// The folder listing of a 10,000-entry and a 300,000-entry folder against `ls -l
// --sort=none` of the same folder (which reads every item's status too, and sorts
// nothing). Best of 5 runs; for each size also the reply's size and the peak memory
// growth of one listing, as a multiple of the reply.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

// A line of /proc/self/status in KiB.
long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
  }
  return 0;
}

void measure(int entries) {
  char tmpl[] = "/tmp/orlim-fm-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return;
  const std::string dir = tmpl;
  for (int i = 0; i < entries; ++i) {
    const std::string p = dir + "/file-" + std::to_string(i) + (i % 3 ? ".txt" : "");
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
  // One listing alone for the memory figure: the peak is reset first ("5" clears VmHWM).
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = status_kib("VmRSS:");
  size_t reply_bytes = 0;
  {
    auto reply = orlim::fm::fm_list(dir);
    reply_bytes = reply ? reply->wire()->size() : 0;
  }
  const long growth = status_kib("VmHWM:") - before;
  const double ours = best_ms(5, [&] { (void)orlim::fm::fm_list(dir); });
  const double ls = best_ms(5, [&] {
    (void)orlim::run_capture(orlim::Command{.argv = {"ls", "-l", "--sort=none", dir}}, {.out = size_t{1} << 30});
  });
  std::printf("fm_list of %d entries: %.1f ms, ls -l --sort=none: %.1f ms, ratio %.2f; reply %.1f MB, "
              "peak growth %.1f MiB (%.2f x the reply)\n",
              entries, ours, ls, ours / ls, static_cast<double>(reply_bytes) / 1e6, growth / 1024.0,
              reply_bytes ? growth * 1024.0 / static_cast<double>(reply_bytes) : 0.0);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {10000, 300000};
  if (argc > 1) sizes = {std::atoi(argv[1])};
  for (int entries : sizes) measure(entries);
  return 0;
}

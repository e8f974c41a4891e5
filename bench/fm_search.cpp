// The memory of fm_search over a comb 1,800 levels deep: every level has a spine folder
// and four side folders, all with 255-byte names, and one match waits at the bottom. The
// walk keeps only names per level, so its peak stays small although every pending side
// folder's path is some 460 KB long. Prints the growth of the peak resident size.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "file_manager/fm_search.hpp"

namespace {

long peak_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

std::string long_name(char c, int i) {
  std::string n = std::to_string(i) + "-";
  return n + std::string(255 - n.size(), c);
}

}  // namespace

int main(int argc, char** argv) {
  const int depth = argc > 1 ? std::atoi(argv[1]) : 1800;
  char tmpl[] = "/tmp/orlim-fm-search-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string root = tmpl;
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < depth && fd >= 0; ++i) {
    for (char side : {'p', 'q', 'r', 's'}) ::mkdirat(fd, long_name(side, i).c_str(), 0755);
    const std::string spine = long_name('a', i);
    ::mkdirat(fd, spine.c_str(), 0755);
    const int next = ::openat(fd, spine.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  if (fd < 0) return 1;
  ::close(::openat(fd, "needle", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  ::close(fd);
  // The usual desktop limit: the walk must not need more.
  const rlimit usual{1024, 1024};
  ::setrlimit(RLIMIT_NOFILE, &usual);
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const long before = peak_kib();
  const auto start = std::chrono::steady_clock::now();
  auto reply = orlim::fm::fm_search(root, "needle", 10);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  const long after = peak_kib();
  std::printf("fm_search over a %d-deep comb of 255-byte names (%d folders): %zu entries, complete %s, "
              "peak memory grew by %.1f MiB, %.0f ms\n",
              depth, depth * 5, reply ? (*reply)["entries"].size() : 0,
              reply && (*reply)["complete"].get<bool>() ? "true" : "false", (after - before) / 1024.0, took.count());
  (void)std::system(("rm -rf '" + root + "'").c_str());
  return 0;
}

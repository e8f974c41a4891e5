// Benchmarks, not tests: the median time of a snapshot on this machine and on a large
// fixture, and of the process list against ps with 1,000 sleeping processes.
//   build/bench/orlim-sysmon-bench
#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "system_monitor/process_list.hpp"
#include "system_monitor/snapshot.hpp"

namespace {

using namespace orlim;
using Clock = std::chrono::steady_clock;

// Sorts the samples and takes the one at index size / 2: the 8th smallest of 15 runs, and the 26th
// of 50, which is the upper of the two middle ones, with no averaging. One slow run, such as a
// cold first call, therefore hardly moves the figure. runs must be at least 1, as an empty vector
// has no such element.
double median_ms(int runs, const std::function<void()>& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Makes the parent folders first, because an ofstream creates a file but not the folders above it.
// A file already there is overwritten.
void write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

// 50 mounts, 20 interfaces, 100 sensors, 16 CPUs.
std::string make_fixture() {
  char tmpl[] = "/tmp/orlim-sysmon-bench-XXXXXX";
  const std::string root = ::mkdtemp(tmpl);
  std::string mounts, stat = "cpu  1 2 3 4 5 6 7 8 0 0\n", cpuinfo;
  for (int i = 0; i < 50; ++i) mounts += "/dev/sd" + std::to_string(i) + " /mnt/m" + std::to_string(i) + " ext4 rw 0 0\n";
  for (int i = 0; i < 16; ++i) {
    stat += "cpu" + std::to_string(i) + " 1 2 3 4 5 6 7 8 0 0\n";
    // Two CPUs share each core id: 0 and 1 give core 0, 14 and 15 give core 7, so the 16 CPUs make
    // 8 cores in one package.
    cpuinfo += "processor\t: " + std::to_string(i) + "\nmodel name\t: Bench CPU\ncpu MHz\t\t: 2400.0\ncore id\t\t: " +
               std::to_string(i / 2) + "\nphysical id\t: 0\n\n";
  }
  stat += "btime 1700000000\n";
  write(root + "/proc/mounts", mounts);
  write(root + "/proc/stat", stat);
  write(root + "/proc/cpuinfo", cpuinfo);
  write(root + "/proc/meminfo", "MemTotal: 16000000 kB\nMemAvailable: 8000000 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n");
  write(root + "/proc/loadavg", "0.50 0.40 0.30 1/200 1234\n");
  write(root + "/proc/uptime", "1000.00 2000.00\n");
  write(root + "/etc/os-release", "NAME=\"Bench\"\nVERSION_ID=\"1\"\n");
  for (int i = 0; i < 20; ++i) {
    const std::string dir = root + "/sys/class/net/if" + std::to_string(i) + "/statistics/";
    write(dir + "rx_bytes", "123456789\n");
    write(dir + "tx_bytes", "987654321\n");
  }
  for (int chip = 0; chip < 10; ++chip) {
    const std::string dir = root + "/sys/class/hwmon/hwmon" + std::to_string(chip) + "/";
    write(dir + "name", "chip" + std::to_string(chip) + "\n");
    for (int n = 1; n <= 10; ++n) {
      // hwmon gives temperatures in thousandths of a degree, so this is 45 °C.
      write(dir + "temp" + std::to_string(n) + "_input", "45000\n");
      write(dir + "temp" + std::to_string(n) + "_label", "Core " + std::to_string(n) + "\n");
    }
  }
  return root;
}

}  // namespace

int main() {
  {
    SysmonState state;
    std::printf("sysmon_snapshot, this machine: median %.3f ms over 50 calls\n",
                median_ms(50, [&] { (void)sysmon::take_snapshot(state); }));
  }
  {
    const std::string root = make_fixture();
    sysmon::SystemRoots roots{root + "/proc", root + "/sys", root + "/dev", root + "/etc"};
    // The fixture's mount points need not exist on this machine, so this probe answers in place of
    // statvfs with a fixed disk: 1000 blocks of 4096 bytes, 4,096,000 bytes in all, half of them
    // available.
    SysmonState state(roots, {}, sysmon::StatvfsProbe([](const std::string&, struct statvfs* out) {
                        *out = {};
                        out->f_frsize = 4096;
                        out->f_blocks = 1000;
                        out->f_bavail = 500;
                        return 0;
                      }));
    std::printf("sysmon_snapshot, fixture of 50 mounts, 20 interfaces, 100 sensors: median %.3f ms over 50 calls\n",
                median_ms(50, [&] { (void)sysmon::take_snapshot(state); }));
    std::filesystem::remove_all(root);
  }
  {
    std::vector<pid_t> sleepers;
    for (int i = 0; i < 1000; ++i) {
      // Only the processes that did start are kept, and the count printed below is theirs. The 600
      // seconds bound their life should the benchmark end before it reaches the kill loop.
      auto pid = spawn_detached({.argv = {"sleep", "600"}});
      if (pid) sleepers.push_back(*pid);
    }
    SysmonState state;
    const double ours = median_ms(15, [&] { (void)sysmon::list_processes(state, ::getpid()); });
    // The ps figure includes starting the program and collecting its output, whereas
    // list_processes is a direct call; a ratio below 1 means list_processes was faster.
    const double ps = median_ms(15, [] {
      (void)run_capture({.argv = {"ps", "-eo", "pid,ppid,stat,rss,vsz,etimes,user,args"}}, {.out = size_t{64} << 20});
    });
    // The sleepers end only after both timings, so that both lists cover them.
    for (pid_t p : sleepers) ::kill(p, SIGTERM);
    std::printf("sysmon_processes with %zu extra sleeping processes: median %.3f ms; ps -eo ...: %.3f ms; ratio %.2f\n",
                sleepers.size(), ours, ps, ours / ps);
  }
  return 0;
}

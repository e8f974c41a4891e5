// The system-information reader: CPUs, memory and the process table of one machine, read
// from the roots it is given. The disk list and the interface table live beside it
// (disk_list.hpp, net_interfaces.hpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "system_monitor/system_roots.hpp"

namespace orlim::sysmon {

struct CpuRecord {
  float usage = 0;  // percent busy between the last two samples
  uint64_t mhz = 0;
  std::string brand;
};

struct MemoryCounters {
  uint64_t total = 0, available = 0, swap_total = 0, swap_free = 0;  // bytes
};

// One thread-group leader (process or kernel thread), identified by pid and start time.
struct ProcessEntry {
  uint32_t pid = 0;
  std::optional<uint32_t> ppid;
  std::string name;  // the kernel's name, at most 15 bytes
  char state = '?';
  uint64_t start_ticks = 0;  // clock ticks after boot: with pid, the process's identity
  uint64_t start_unix = 0;
  float cpu = 0;  // percent of one CPU since the previous refresh
  uint64_t cpu_ticks = 0;
  uint64_t rss = 0, vsize = 0;
  std::optional<uint32_t> uid;
  std::optional<std::string> exe;  // raw bytes of the link's target
  std::string cmdline;             // raw, NUL-separated, as the kernel gives it
  uint64_t read_total = 0, written_total = 0;
  uint64_t read_delta = 0, written_delta = 0;
};

struct CpuInfo {
  std::vector<std::string> brands;  // by processor number
  std::vector<std::optional<double>> mhz;
  std::optional<uint64_t> physical;
};

CpuInfo parse_cpuinfo(const std::string& text);
// A process's start time in clock ticks after boot, read now: with its pid, its identity.
std::optional<uint64_t> read_start_ticks(const std::string& proc_root, uint32_t pid);
// MemAvailable, or when the kernel gives none MemFree + Buffers + Cached + SReclaimable
// - Shmem; every subtraction stops at 0.
MemoryCounters parse_meminfo(const std::string& text);

class SystemReader {
 public:
  explicit SystemReader(SystemRoots roots, Clocks clocks = {});

  // A new CPU sample only when more than 200 ms passed since the previous one.
  void refresh_cpu();
  void refresh_memory();
  void refresh_processes();
  void refresh_all() {
    refresh_processes();
    refresh_memory();
    refresh_cpu();
  }

  const CpuRecord& overall() const { return overall_; }
  const std::vector<CpuRecord>& cpus() const { return cpus_; }
  // Counted by the last CPU refresh; none when /proc/cpuinfo could not be read.
  std::optional<uint64_t> physical_cores() const { return physical_; }
  const MemoryCounters& memory() const { return memory_; }
  const std::map<uint32_t, ProcessEntry>& processes() const { return processes_; }
  const SystemRoots& roots() const { return roots_; }
  const Clocks& clocks() const { return clocks_; }
  uint64_t boot_time() const;

  // Tests place a table as it stood at some refresh.
  std::map<uint32_t, ProcessEntry>& processes_for_test() { return processes_; }

 private:
  struct Times {
    uint64_t busy = 0, total = 0;
  };
  SystemRoots roots_;
  Clocks clocks_;
  CpuRecord overall_;
  std::vector<CpuRecord> cpus_;
  std::optional<uint64_t> physical_;
  Times overall_times_;
  std::map<uint64_t, Times> cpu_times_;  // by CPU number
  std::optional<std::chrono::steady_clock::time_point> cpu_sampled_;
  MemoryCounters memory_;
  std::map<uint32_t, ProcessEntry> processes_;
  std::optional<std::chrono::steady_clock::time_point> processes_sampled_;
  long ticks_per_second_;
  uint64_t page_size_;
};

}  // namespace orlim::sysmon

#include "system_monitor/system_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <set>
#include <utility>

#include "base/numbers.hpp"
#include "base/text.hpp"
#include "system_monitor/json_numbers.hpp"
#include "system_monitor/kernel_files.hpp"

namespace orlim::sysmon {
namespace {

constexpr auto kCpuSampleGap = std::chrono::milliseconds(200);

std::string_view after_colon(std::string_view line) {
  const size_t colon = line.find(':');
  return colon == std::string_view::npos ? std::string_view() : trim_ws(line.substr(colon + 1));
}

std::string_view key_of(std::string_view line) {
  const size_t colon = line.find(':');
  return colon == std::string_view::npos ? std::string_view() : trim_ws(line.substr(0, colon));
}

// The fields of /proc/<pid>/stat after the name; the name may hold ")" and spaces, so the
// split is at the last ")".
struct StatLine {
  std::string name;
  std::vector<std::string_view> fields;
};

std::optional<StatLine> parse_stat(std::string_view text) {
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  StatLine line;
  line.name = std::string(text.substr(open + 1, close - open - 1));
  line.fields = split_ws(text.substr(close + 1));
  if (line.fields.size() < 22) return std::nullopt;
  return line;
}

uint64_t field_u64(const StatLine& line, size_t i) { return parse_u64_digits(line.fields[i]).value_or(0); }

}  // namespace

std::optional<uint64_t> read_start_ticks(const std::string& proc_root, uint32_t pid) {
  const auto text = read_kernel_file(proc_root + "/" + std::to_string(pid) + "/stat");
  const auto stat = text ? parse_stat(*text) : std::nullopt;
  if (!stat) return std::nullopt;
  return parse_u64_digits(stat->fields[19]);
}

CpuInfo parse_cpuinfo(const std::string& text) {
  CpuInfo info;
  // One block per processor; a block without core id and physical id is the pair
  // (none, none), so such blocks together count as one core.
  // A line feed never stands in a value, so it marks an id that the block lacks.
  const std::string kNone = "\n";
  std::set<std::pair<std::string, std::string>> cores;
  std::string core_id = kNone, physical_id = kNone;
  bool in_block = false;
  size_t processor = 0;
  const auto end_block = [&] {
    if (in_block) cores.emplace(core_id, physical_id);
    in_block = false;
    core_id = kNone;
    physical_id = kNone;
  };
  for (std::string_view line : split_lines(text)) {
    if (trim_ws(line).empty()) {
      end_block();
      continue;
    }
    const std::string_view key = key_of(line);
    const std::string_view value = after_colon(line);
    if (key == "processor") {
      end_block();
      in_block = true;
      processor = static_cast<size_t>(parse_u64_digits(value).value_or(info.brands.size()));
      if (processor > 65536) processor = info.brands.size();
      if (info.brands.size() <= processor) {
        info.brands.resize(processor + 1);
        info.mhz.resize(processor + 1);
      }
      continue;
    }
    if (!in_block) continue;
    if (key == "model name") info.brands[processor] = std::string(value);
    else if (key == "cpu MHz") info.mhz[processor] = parse_number(value);
    else if (key == "core id") core_id = std::string(value);
    else if (key == "physical id") physical_id = std::string(value);
  }
  end_block();
  info.physical = cores.size();
  return info;
}

MemoryCounters parse_meminfo(const std::string& text) {
  std::map<std::string_view, uint64_t> kb;
  for (std::string_view line : split_lines(text)) {
    const auto fields = split_ws(after_colon(line));
    if (!fields.empty()) kb[key_of(line)] = parse_u64_digits(fields[0]).value_or(0);
  }
  const auto bytes = [&](std::string_view key) {
    const auto it = kb.find(key);
    return it == kb.end() ? 0 : saturating_mul(it->second, 1024);
  };
  MemoryCounters m;
  m.total = bytes("MemTotal");
  m.swap_total = bytes("SwapTotal");
  m.swap_free = bytes("SwapFree");
  if (kb.count("MemAvailable") != 0) {
    m.available = bytes("MemAvailable");
  } else {
    const uint64_t sum = bytes("MemFree") + bytes("Buffers") + bytes("Cached") + bytes("SReclaimable");
    m.available = saturating_sub(sum, bytes("Shmem"));
  }
  return m;
}

SystemReader::SystemReader(SystemRoots roots, Clocks clocks)
    : roots_(std::move(roots)),
      clocks_(std::move(clocks)),
      ticks_per_second_(std::max(1L, ::sysconf(_SC_CLK_TCK))),
      page_size_(static_cast<uint64_t>(std::max(1L, ::sysconf(_SC_PAGESIZE)))) {}

uint64_t SystemReader::boot_time() const {
  const auto text = read_kernel_file(roots_.proc + "/stat");
  if (!text) return 0;
  for (std::string_view line : split_lines(*text)) {
    const auto fields = split_ws(line);
    if (fields.size() >= 2 && fields[0] == "btime") return parse_u64_digits(fields[1]).value_or(0);
  }
  return 0;
}

void SystemReader::refresh_cpu() {
  const auto now = clocks_.mono();
  const auto info_text = read_kernel_file(roots_.proc + "/cpuinfo");
  const CpuInfo info = info_text ? parse_cpuinfo(*info_text) : CpuInfo{};
  physical_ = info_text ? info.physical : std::nullopt;

  const bool sample = !cpu_sampled_ || now - *cpu_sampled_ > kCpuSampleGap;
  std::vector<Times> times;
  std::vector<uint64_t> numbers;  // cpuN as the kernel numbers them; offline ones are absent
  Times overall;
  if (const auto stat = read_kernel_file(roots_.proc + "/stat")) {
    for (std::string_view line : split_lines(*stat)) {
      const auto f = split_ws(line);
      if (f.empty() || !f[0].starts_with("cpu")) continue;
      Times t;
      // user nice system idle iowait irq softirq steal; guest time is inside user already.
      for (size_t i = 1; i < f.size() && i <= 8; ++i) t.total += parse_u64_digits(f[i]).value_or(0);
      uint64_t idle = 0;
      for (size_t i = 4; i < f.size() && i <= 5; ++i) idle += parse_u64_digits(f[i]).value_or(0);
      t.busy = saturating_sub(t.total, idle);
      if (f[0] == "cpu") {
        overall = t;
      } else {
        times.push_back(t);
        numbers.push_back(parse_u64_digits(f[0].substr(3)).value_or(times.size() - 1));
      }
    }
  }
  const auto usage = [](const Times& before, const Times& after) {
    const uint64_t total = saturating_sub(after.total, before.total);
    if (total == 0) return 0.0f;
    return static_cast<float>(saturating_sub(after.busy, before.busy)) / static_cast<float>(total) * 100.0f;
  };

  cpus_.resize(times.size());
  for (size_t i = 0; i < cpus_.size(); ++i) {
    CpuRecord& cpu = cpus_[i];
    const uint64_t n = numbers[i];
    cpu.brand = n < info.brands.size() ? info.brands[n] : std::string();
    const auto khz = read_kernel_file(roots_.sys + "/devices/system/cpu/cpu" + std::to_string(n) +
                                      "/cpufreq/scaling_cur_freq");
    if (const auto k = khz ? parse_u64_digits(trim_ws(*khz)) : std::nullopt) {
      cpu.mhz = *k / 1000;
    } else if (n < info.mhz.size() && info.mhz[n] && *info.mhz[n] >= 0 && *info.mhz[n] < 1e15) {
      cpu.mhz = static_cast<uint64_t>(*info.mhz[n]);
    } else {
      cpu.mhz = 0;
    }
  }
  overall_.brand = cpus_.empty() ? std::string() : cpus_[0].brand;
  if (!sample) return;
  // Paired by CPU number: a CPU that went offline or came back shifts the list.
  std::map<uint64_t, Times> by_number;
  for (size_t i = 0; i < times.size(); ++i) by_number.emplace(numbers[i], times[i]);
  if (cpu_sampled_) {
    overall_.usage = usage(overall_times_, overall);
    for (size_t i = 0; i < cpus_.size(); ++i) {
      const auto before = cpu_times_.find(numbers[i]);
      cpus_[i].usage = before != cpu_times_.end() ? usage(before->second, times[i]) : 0.0f;
    }
  }
  overall_times_ = overall;
  cpu_times_ = std::move(by_number);
  cpu_sampled_ = now;
}

void SystemReader::refresh_memory() {
  const auto text = read_kernel_file(roots_.proc + "/meminfo");
  memory_ = text ? parse_meminfo(*text) : MemoryCounters{};
}

void SystemReader::refresh_processes() {
  const auto now = clocks_.mono();
  const double elapsed =
      processes_sampled_ ? std::chrono::duration<double>(now - *processes_sampled_).count() : 0.0;
  processes_sampled_ = now;
  const uint64_t boot = boot_time();

  std::map<uint32_t, ProcessEntry> fresh;
  for (const std::string& name : folder_names(roots_.proc)) {
    const auto pid64 = parse_u64_digits(name);
    if (!pid64 || *pid64 > UINT32_MAX) continue;
    const uint32_t pid = static_cast<uint32_t>(*pid64);
    const std::string dir = roots_.proc + "/" + name;
    const auto stat_text = read_kernel_file(dir + "/stat");
    if (!stat_text) continue;
    const auto stat = parse_stat(*stat_text);
    if (!stat) continue;

    const uint64_t start_ticks = field_u64(*stat, 19);
    ProcessEntry entry;
    const auto old = processes_.find(pid);
    const bool known = old != processes_.end() && old->second.start_ticks == start_ticks;
    if (known) entry = std::move(old->second);  // a reused pid starts afresh
    entry.pid = pid;
    entry.name = stat->name;
    entry.state = stat->fields[0].empty() ? '?' : stat->fields[0][0];
    const uint64_t ppid = field_u64(*stat, 1);
    entry.ppid = ppid == 0 || ppid > UINT32_MAX ? std::nullopt : std::optional<uint32_t>(static_cast<uint32_t>(ppid));
    entry.start_ticks = start_ticks;
    entry.start_unix = boot + start_ticks / static_cast<uint64_t>(ticks_per_second_);
    const uint64_t ticks = field_u64(*stat, 11) + field_u64(*stat, 12);
    entry.cpu = known && elapsed > 0
                    ? static_cast<float>(static_cast<double>(saturating_sub(ticks, entry.cpu_ticks)) /
                                         (elapsed * static_cast<double>(ticks_per_second_)) * 100.0)
                    : 0.0f;
    entry.cpu_ticks = ticks;
    entry.vsize = field_u64(*stat, 20);
    // The stat line's resident count is a per-CPU estimate on newer kernels; statm's
    // second field is the count itself.
    uint64_t resident_pages = field_u64(*stat, 21);
    if (const auto statm = read_kernel_file(dir + "/statm")) {
      const auto pages = split_ws(*statm, 2);
      if (pages.size() == 2) resident_pages = parse_u64_digits(pages[1]).value_or(resident_pages);
    }
    entry.rss = saturating_mul(resident_pages, page_size_);

    std::string cmdline = read_kernel_file(dir + "/cmdline").value_or(std::string());
    const bool changed = !known || cmdline != entry.cmdline;
    entry.cmdline = std::move(cmdline);
    if (changed || !entry.exe) entry.exe = read_link(dir + "/exe");
    if (changed || !entry.uid) {
      entry.uid.reset();
      if (const auto status = read_kernel_file(dir + "/status")) {
        for (std::string_view line : split_lines(*status)) {
          if (key_of(line) != "Uid") continue;
          const auto ids = split_ws(after_colon(line));
          if (!ids.empty()) entry.uid = parse_u32_plus(ids[0]);
          break;
        }
      }
    }

    uint64_t read_total = 0, written_total = 0;
    if (const auto io = read_kernel_file(dir + "/io")) {
      for (std::string_view line : split_lines(*io)) {
        const std::string_view key = key_of(line);
        if (key == "read_bytes") read_total = parse_u64_digits(after_colon(line)).value_or(0);
        else if (key == "write_bytes") written_total = parse_u64_digits(after_colon(line)).value_or(0);
      }
    }
    entry.read_delta = known ? saturating_sub(read_total, entry.read_total) : 0;
    entry.written_delta = known ? saturating_sub(written_total, entry.written_total) : 0;
    entry.read_total = read_total;
    entry.written_total = written_total;
    fresh.emplace(pid, std::move(entry));
  }
  processes_ = std::move(fresh);
}

}  // namespace orlim::sysmon

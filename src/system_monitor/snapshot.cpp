#include "system_monitor/snapshot.hpp"

#include <limits.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "base/utf8.hpp"
#include "system_monitor/json_numbers.hpp"
#include "system_monitor/os_facts.hpp"
#include "system_monitor/sensors.hpp"

namespace orlim::sysmon {
namespace {

using nlohmann::json;

json text_or_null(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

json os_object(const SystemRoots& roots) {
  const OsRelease release = read_os_release(roots);
  json os;
  os["name"] = text_or_null(release.name);
  os["version"] = text_or_null(release.version);
  os["long"] = "Linux " + release.version.value_or("") + " " + release.name.value_or("");
  struct utsname u {};
  if (::uname(&u) == 0) {
    os["kernel"] = latin1_to_utf8(std::string_view(u.release, ::strnlen(u.release, sizeof u.release)));
    const size_t len = ::strnlen(u.machine, sizeof u.machine);
    const std::string_view machine(u.machine, len);
    os["arch"] = len < sizeof u.machine && is_valid_utf8(machine) ? json(machine) : json(nullptr);
  } else {
    os["kernel"] = nullptr;
    os["arch"] = nullptr;
  }
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host) == 0) {
    const std::string_view name(host, ::strnlen(host, sizeof host));
    os["host"] = is_valid_utf8(name) ? json(name) : json(nullptr);
  } else {
    os["host"] = nullptr;
  }
  os["uptime"] = read_uptime(roots);
  return os;
}

}  // namespace

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c != 0) utf8_append(out, c);
  }
  return out;
}

uint64_t process_count(const SystemReader& reader) { return reader.processes().size(); }

Result<json> take_snapshot(SysmonState& state) {
  std::lock_guard lock(state.mutex);
  SystemReader& reader = state.system;
  const SystemRoots& roots = reader.roots();
  reader.refresh_cpu();
  reader.refresh_memory();

  const auto now = reader.clocks().mono();
  double interval = std::chrono::duration<double>(now - state.last_snapshot).count();
  if (interval < 0.001) interval = 0.001;
  state.last_snapshot = now;
  refresh_interfaces(state.interfaces, roots);
  refresh_disks(state.disk_list, state.probe);

  json cores = json::array();
  uint64_t mhz_sum = 0;
  for (const CpuRecord& cpu : reader.cpus()) {
    cores.push_back({{"usage", finite_or_null(cpu.usage)}, {"mhz", cpu.mhz}});
    mhz_sum += cpu.mhz;
  }
  const auto& cpus = reader.cpus();
  uint64_t mhz = reader.overall().mhz;
  if (mhz == 0 && !cpus.empty()) mhz = mhz_sum / cpus.size();

  json disks = json::array();
  for (const Disk& d : state.disk_list) {
    disks.push_back({{"name", utf8_lossy(d.source)},
                     {"mount", utf8_lossy(d.mount)},
                     {"fs", utf8_lossy(d.fs)},
                     {"kind", d.kind.text()},
                     {"total", d.total},
                     {"free", d.available},
                     {"removable", d.removable}});
  }

  json networks = json::array();
  for (const auto& [name, c] : state.interfaces) {
    networks.push_back({{"name", name},
                        {"rx_per_s", saturating_u64(static_cast<double>(saturating_sub(c.rx, c.prev_rx)) / interval)},
                        {"tx_per_s", saturating_u64(static_cast<double>(saturating_sub(c.tx, c.prev_tx)) / interval)},
                        {"rx_total", c.rx},
                        {"tx_total", c.tx},
                        {"virtual", interface_is_virtual(roots, name)}});
  }

  json temps = json::array();
  for (const Sensor& s : scan_sensors(roots)) {
    temps.push_back({{"label", s.label}, {"c", finite_or_null(s.celsius)}, {"critical", finite_or_null(s.critical)}});
  }

  const auto load = read_load(roots);
  const MemoryCounters& m = reader.memory();
  json cpu = {{"usage", finite_or_null(reader.overall().usage)},
              {"brand", cpus.empty() ? std::string() : cpus[0].brand},
              {"mhz", mhz},
              {"cores", std::move(cores)},
              {"physical", reader.physical_cores() ? json(*reader.physical_cores()) : json(nullptr)},
              {"logical", cpus.size()}};
  json memory = {{"total", m.total},
                 {"available", m.available},
                 {"used", saturating_sub(m.total, m.available)},
                 {"swap_total", m.swap_total},
                 {"swap_used", saturating_sub(m.swap_total, m.swap_free)}};
  json os = os_object(roots);
  os["boot"] = reader.boot_time();
  return json{{"cpu", std::move(cpu)},
              {"memory", std::move(memory)},
              {"disks", std::move(disks)},
              {"networks", std::move(networks)},
              {"temps", std::move(temps)},
              {"load", json::array({finite_or_null(load[0]), finite_or_null(load[1]), finite_or_null(load[2])})},
              {"os", std::move(os)},
              {"processes", process_count(reader)}};
}

}  // namespace orlim::sysmon

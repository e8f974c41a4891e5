// The system monitor's managed state: the reader's views and the instant of the last
// snapshot, behind one mutex that the snapshot and the process commands hold throughout.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "system_monitor/disk_list.hpp"
#include "system_monitor/net_interfaces.hpp"
#include "system_monitor/system_reader.hpp"
#include "system_monitor/system_roots.hpp"

namespace orlim {

struct SysmonState {
  // Refreshes everything twice, then reads the interfaces and the disks.
  explicit SysmonState(sysmon::SystemRoots roots = {}, sysmon::Clocks clocks = {},
                       sysmon::StatvfsProbe probe = sysmon::StatvfsProbe());

  std::mutex mutex;
  sysmon::SystemReader system;
  sysmon::StatvfsProbe probe;
  std::vector<sysmon::Disk> disk_list;
  sysmon::InterfaceTable interfaces;
  std::chrono::steady_clock::time_point last_snapshot;
};

}  // namespace orlim

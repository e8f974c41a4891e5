#include "system_monitor/system_monitor_state.hpp"

namespace orlim {

SysmonState::SysmonState(sysmon::SystemRoots roots, sysmon::Clocks clocks, sysmon::StatvfsProbe probe_in)
    : system(std::move(roots), std::move(clocks)), probe(std::move(probe_in)) {
  system.refresh_all();
  system.refresh_all();
  interfaces = sysmon::read_interfaces(system.roots());
  disk_list = sysmon::read_disk_list(system.roots(), probe);
  last_snapshot = system.clocks().mono();
}

}  // namespace orlim

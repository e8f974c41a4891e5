// The network-interface table: names read once, counters moved on every refresh.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "system_monitor/system_roots.hpp"

namespace orlim::sysmon {

struct InterfaceCounters {
  uint64_t rx = 0, tx = 0, prev_rx = 0, prev_tx = 0;
};

using InterfaceTable = std::map<std::string, InterfaceCounters>;

InterfaceTable read_interfaces(const SystemRoots& roots);
// previous := current, current := the counter files now (0 when unreadable).
void refresh_interfaces(InterfaceTable& table, const SystemRoots& roots);
// Backed by a device, or a tunnel-like name (wg, tun, ppp, wwan): not virtual.
bool interface_is_virtual(const SystemRoots& roots, const std::string& name);

}  // namespace orlim::sysmon

// Operating-system facts of the snapshot, read on demand.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "system_monitor/system_roots.hpp"

namespace orlim::sysmon {

struct OsRelease {
  std::optional<std::string> name, version;
};

// os-release's NAME= and VERSION_ID=, else lsb-release's DISTRIB_ID= and DISTRIB_RELEASE=,
// with every double quote removed.
OsRelease read_os_release(const SystemRoots& roots);
// Whole seconds of the first value of /proc/uptime; 0 when unreadable.
uint64_t read_uptime(const SystemRoots& roots);
// 1, 5 and 15 minutes; zeros when /proc/loadavg cannot be read.
std::array<double, 3> read_load(const SystemRoots& roots);

}  // namespace orlim::sysmon

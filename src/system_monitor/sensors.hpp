// Temperature sensors of /sys/class/hwmon, scanned afresh on every call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "system_monitor/system_roots.hpp"

namespace orlim::sysmon {

struct Sensor {
  std::string label;
  std::optional<float> celsius;   // none when the input cannot be read
  std::optional<float> critical;  // none when there is no readable crit item
};

// Only sensors with an "input" item are listed.
std::vector<Sensor> scan_sensors(const SystemRoots& roots);

}  // namespace orlim::sysmon

// The system snapshot: CPU, memory, disks, networks with rates, sensors, load, the system's
// facts and the process count, in one object.
#pragma once

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "system_monitor/system_monitor_state.hpp"

namespace orlim::sysmon {

// Takes the state's lock for the whole call.
Result<nlohmann::json> take_snapshot(SysmonState& state);

// Processes, not threads: the same entries the process list shows.
uint64_t process_count(const SystemReader& reader);

// uname's release with each byte as one character (U+0000-U+00FF).
std::string latin1_to_utf8(std::string_view bytes);

}  // namespace orlim::sysmon

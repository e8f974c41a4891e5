// Ending a process or a process tree, and changing a process's priority.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "system_monitor/system_monitor_state.hpp"

namespace orlim::sysmon {

// Sends sig to exactly the process the table entry describes; false when it could not.
using SignalFn = std::function<bool(const ProcessEntry& target, int sig)>;

// Through a pidfd, after checking the start time against the entry: a pid reused since
// the refresh is never signalled.
bool pidfd_signal(const std::string& proc_root, const ProcessEntry& target, int sig);

// The ids to signal, target first, then its descendants breadth-first (the shell itself
// and what lies below it left out); the refusal text for a protected target.
Result<std::vector<uint32_t>> kill_list(const std::map<uint32_t, ProcessEntry>& table, uint32_t pid, bool tree,
                                        pid_t self);
// Last to first: SIGTERM, and SIGKILL only when SIGTERM could not be sent. Ids not in the
// table are skipped. Answers how many were ended.
uint64_t signal_list(const std::map<uint32_t, ProcessEntry>& table, const std::vector<uint32_t>& ids,
                     const SignalFn& send);

// Refreshes the table under the state's lock; signal defaults to pidfd_signal.
Result<nlohmann::json> kill_process(SysmonState& state, uint32_t pid, bool tree, pid_t self,
                                    SignalFn send = nullptr);

// renice -n VALUE -p PID; PATH is path_env when given.
Result<nlohmann::json> set_priority(uint32_t pid, const std::string& level, pid_t self,
                                    const std::optional<std::string>& path_env = std::nullopt);
// The nice value passed for a level text.
const char* nice_value(const std::string& level);

}  // namespace orlim::sysmon

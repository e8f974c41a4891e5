// The process list: one record per process of the reader's table.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "system_monitor/system_monitor_state.hpp"

namespace orlim::sysmon {

struct UserEntry {
  std::string name;
  uint32_t uid = 0;
};

// /etc/passwd in file order; lines whose uid or gid is no 32-bit decimal are left out.
std::vector<UserEntry> parse_passwd(std::string_view text);
std::optional<std::string> user_name(const std::vector<UserEntry>& users, std::optional<uint32_t> uid);

// The 14-key record of one table entry.
nlohmann::json process_record(const ProcessEntry& p, float logical_cpus, const std::vector<UserEntry>& users,
                              uint64_t now_unix);

// Refreshes the table under the state's lock and answers {processes, self}.
Result<nlohmann::json> list_processes(SysmonState& state, pid_t self);

}  // namespace orlim::sysmon

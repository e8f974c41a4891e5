/*
 * Ends processes and changes their priority. kill_process holds the state's mutex while it
 * refreshes the process table, lets kill_list choose and order the ids, and passes them to
 * signal_list, which sends through pidfd_signal unless the caller gave its own sender.
 * set_priority uses none of that state and runs renice as a child.
 */
#include "system_monitor/process_control.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <set>

#include "base/process.hpp"
#include "base/unique_fd.hpp"

namespace orlim::sysmon {

using nlohmann::json;

bool pidfd_signal(const std::string& proc_root, const ProcessEntry& target, int sig) {
  // pid 0 and values past the kernel's pid range must never reach a signal call.
  if (target.pid == 0 || target.pid > static_cast<uint32_t>(INT32_MAX)) return false;
  // Opened before the start time is read: in the other order the pid could change hands between
  // the check and the open.
  UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(target.pid), 0)));
  if (!fd.valid()) return false;
  // The descriptor pins the process; if the pid now names another, its start time differs.
  if (read_start_ticks(proc_root, target.pid) != target.start_ticks) return false;
  return ::syscall(SYS_pidfd_send_signal, fd.get(), sig, nullptr, 0) == 0;
}

Result<std::vector<uint32_t>> kill_list(const std::map<uint32_t, ProcessEntry>& table, uint32_t pid, bool tree,
                                        pid_t self) {
  const uint32_t own = static_cast<uint32_t>(self);
  const auto me = table.find(own);
  const bool is_parent = me != table.end() && me->second.ppid && *me->second.ppid == pid;
  if (pid < 5 || pid == own || is_parent) return err("this process cannot be ended");
  std::vector<uint32_t> list{pid};
  if (!tree) return list;
  std::set<uint32_t> seen{pid};
  // The list is also the queue and grows during the walk, so it is read by index; push_back may
  // invalidate iterators.
  for (size_t i = 0; i < list.size(); ++i) {
    const uint32_t parent = list[i];
    for (const auto& [id, entry] : table) {
      // Skipping own here also cuts off everything below it, since its id never becomes a parent
      // to expand. The seen set keeps a loop of ppids from running forever.
      if (entry.ppid == parent && id != own && seen.insert(id).second) list.push_back(id);
    }
  }
  return list;
}

uint64_t signal_list(const std::map<uint32_t, ProcessEntry>& table, const std::vector<uint32_t>& ids,
                     const SignalFn& send) {
  uint64_t ended = 0;
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    const auto entry = table.find(*it);
    if (entry == table.end()) continue;
    // Counts signals that were accepted; nothing here waits for a process to exit.
    if (send(entry->second, SIGTERM) || send(entry->second, SIGKILL)) ++ended;
  }
  return ended;
}

Result<json> kill_process(SysmonState& state, uint32_t pid, bool tree, pid_t self, SignalFn send) {
  std::lock_guard lock(state.mutex);
  SystemReader& reader = state.system;
  reader.refresh_processes();
  auto list = kill_list(reader.processes(), pid, tree, self);
  if (!list) return std::move(list).take_error();
  if (!send) {
    send = [root = reader.roots().proc](const ProcessEntry& e, int sig) { return pidfd_signal(root, e, sig); };
  }
  const uint64_t ended = signal_list(reader.processes(), *list, send);
  return json{{"asked", list->size()}, {"ended", ended}};
}

// The match is exact and case-sensitive, so "High", "normal" and an empty text all give "0".
const char* nice_value(const std::string& level) {
  if (level == "high") return "-10";
  if (level == "above") return "-5";
  if (level == "below") return "5";
  if (level == "low" || level == "efficiency") return "15";
  return "0";
}

Result<json> set_priority(uint32_t pid, const std::string& level, pid_t self,
                          const std::optional<std::string>& path_env) {
  if (pid < 5 || pid == static_cast<uint32_t>(self)) return err("not allowed");
  Command cmd{.argv = {"renice", "-n", nice_value(level), "-p", std::to_string(pid)},
              .in = Stdio::Inherit,
              .out = Stdio::Inherit,
              .err = Stdio::Inherit,
              .path_env = path_env};
  const auto status = run_and_wait(cmd);
  // A renice that could not be run and one that exited non-zero give the same text.
  if (!status || !status->success()) return err("could not change the priority (more rights needed)");
  return json(nullptr);
}

}  // namespace orlim::sysmon

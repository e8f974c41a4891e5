/*
 * Turns the reader's process table into JSON. list_processes holds the state's mutex from the
 * refresh to the last record, and gathers the users, the CPU count and the current time once, so
 * that all records of one answer share them. process_record then builds each record, using
 * user_name for the owner and joined_arguments for the command line.
 */
#include "system_monitor/process_list.hpp"

#include "base/numbers.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "system_monitor/json_numbers.hpp"
#include "system_monitor/kernel_files.hpp"

namespace orlim::sysmon {
namespace {

using nlohmann::json;

const char* status_text(char state) {
  switch (state) {
    case 'R': return "running";
    case 'S':
    case 'I': return "sleeping";
    case 'T': return "stopped";
    case 'Z': return "zombie";
    case 'X':
    case 'x': return "dead";
    default: return "other";  // traced, disk sleep, wake-kill, waking, parked, unknown
  }
}

// Arguments end in NUL; a command line rewritten without them is one argument.
std::string joined_arguments(const std::string& cmdline) {
  std::string_view rest = cmdline;
  // Only one NUL is dropped, so empty arguments survive: "a\0\0b\0" becomes "a  b" with two
  // spaces.
  if (!rest.empty() && rest.back() == '\0') rest.remove_suffix(1);
  if (rest.empty()) return {};
  std::string out;
  while (true) {
    const size_t nul = rest.find('\0');
    out += utf8_lossy(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    out += ' ';
    rest.remove_prefix(nul + 1);
  }
  return out;
}

}  // namespace

std::vector<UserEntry> parse_passwd(std::string_view text) {
  std::vector<UserEntry> users;
  for (std::string_view line : split_lines(text)) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
      const size_t colon = line.find(':', start);
      fields.push_back(line.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
    // The fourth field, the gid, has to be there because it is checked below, though only the name
    // and uid are kept. Later fields may be absent.
    if (fields.size() < 4) continue;
    const auto uid = parse_u32_plus(fields[2]);
    if (!uid || !parse_u32_plus(fields[3])) continue;
    users.push_back({std::string(fields[0]), *uid});
  }
  return users;
}

// The first entry wins when several share a uid.
std::optional<std::string> user_name(const std::vector<UserEntry>& users, std::optional<uint32_t> uid) {
  if (!uid) return std::nullopt;
  for (const UserEntry& u : users) {
    if (u.uid == *uid) return u.name;
  }
  return std::nullopt;
}

json process_record(const ProcessEntry& p, float logical_cpus, const std::vector<UserEntry>& users,
                    uint64_t now_unix) {
  std::string name = p.name;
  std::optional<std::string> exe;
  if (p.exe) exe = utf8_lossy(*p.exe);
  // The kernel cuts names to 15 bytes; the executable's file name is the full one.
  if (p.exe && p.name.size() >= 15) {
    const std::string& raw = *p.exe;
    const std::string file = utf8_lossy(raw.substr(raw.rfind('/') == std::string::npos ? 0 : raw.rfind('/') + 1));
    // The file name is taken only when it continues the cut name: "gnome-shell-cal" becomes
    // "gnome-shell-calendar-server", while "abcdefghijklmno" running from /usr/bin/other keeps its
    // own name.
    if (file.starts_with(p.name)) name = file;
  }
  const auto user = user_name(users, p.uid);
  // The table's cpu is relative to one CPU, so 50 on a two-CPU machine is reported as 25. The run
  // time is compared before subtracting because the values are unsigned: with a start later than
  // now, the difference would wrap to a huge number instead of giving 0.
  return json{{"pid", p.pid},
              {"ppid", p.ppid ? json(*p.ppid) : json(nullptr)},
              {"name", utf8_lossy(name)},
              {"cpu", finite_or_null(p.cpu / logical_cpus)},
              {"mem", p.rss},
              {"vmem", p.vsize},
              {"status", status_text(p.state)},
              {"start", p.start_unix},
              {"run", now_unix > p.start_unix ? now_unix - p.start_unix : 0},
              {"user", user ? json(*user) : json(nullptr)},
              {"exe", exe ? json(*exe) : json(nullptr)},
              {"cmd", joined_arguments(p.cmdline)},
              {"read", p.read_delta},
              {"written", p.written_delta}};
}

Result<json> list_processes(SysmonState& state, pid_t self) {
  std::lock_guard lock(state.mutex);
  SystemReader& reader = state.system;
  reader.refresh_processes();
  // Read again on each call, so account changes show up in the next list. Without the file every
  // user is null and the list is still answered.
  const auto passwd = read_kernel_file(reader.roots().etc + "/passwd");
  const auto users = passwd ? parse_passwd(*passwd) : std::vector<UserEntry>{};
  // An empty CPU list counts as one CPU, which avoids dividing by zero.
  const float logical = reader.cpus().empty() ? 1.0f : static_cast<float>(reader.cpus().size());
  const auto wall = reader.clocks().wall();
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(wall.time_since_epoch()).count();
  // A clock set before 1970 gives a negative count, which would turn into a huge value when made
  // unsigned.
  const uint64_t now_unix = now > 0 ? static_cast<uint64_t>(now) : 0;
  json list = json::array();
  for (const auto& [pid, entry] : reader.processes()) list.push_back(process_record(entry, logical, users, now_unix));
  return json{{"processes", std::move(list)}, {"self", static_cast<uint32_t>(self)}};
}

}  // namespace orlim::sysmon

#include "system_monitor/net_interfaces.hpp"

#include <sys/stat.h>

#include "base/utf8.hpp"
#include "system_monitor/kernel_files.hpp"

namespace orlim::sysmon {
namespace {

uint64_t counter(const SystemRoots& roots, const std::string& name, const char* file) {
  const auto text = read_kernel_file(roots.sys + "/class/net/" + name + "/statistics/" + file);
  return text ? leading_digits(*text) : 0;
}

}  // namespace

InterfaceTable read_interfaces(const SystemRoots& roots) {
  InterfaceTable table;
  for (const std::string& name : folder_names(roots.sys + "/class/net")) {
    if (!is_valid_utf8(name)) continue;
    InterfaceCounters c;
    c.rx = c.prev_rx = counter(roots, name, "rx_bytes");
    c.tx = c.prev_tx = counter(roots, name, "tx_bytes");
    table.emplace(name, c);
  }
  return table;
}

void refresh_interfaces(InterfaceTable& table, const SystemRoots& roots) {
  for (auto& [name, c] : table) {
    c.prev_rx = c.rx;
    c.prev_tx = c.tx;
    c.rx = counter(roots, name, "rx_bytes");
    c.tx = counter(roots, name, "tx_bytes");
  }
}

bool interface_is_virtual(const SystemRoots& roots, const std::string& name) {
  struct stat st {};
  if (::stat((roots.sys + "/class/net/" + name + "/device").c_str(), &st) == 0) return false;
  for (const char* prefix : {"wg", "tun", "ppp", "wwan"}) {
    if (name.starts_with(prefix)) return false;
  }
  return true;
}

}  // namespace orlim::sysmon

#include "system_monitor/os_facts.hpp"

#include <cmath>

#include "base/text.hpp"
#include "system_monitor/kernel_files.hpp"

namespace orlim::sysmon {
namespace {

std::optional<std::string> line_value(const std::optional<std::string>& text, std::string_view key) {
  if (!text) return std::nullopt;
  for (std::string_view line : split_lines(*text)) {
    if (!line.starts_with(key)) continue;
    std::string value;
    for (char c : line.substr(key.size())) {
      if (c != '"') value += c;
    }
    return value;
  }
  return std::nullopt;
}

}  // namespace

OsRelease read_os_release(const SystemRoots& roots) {
  const auto os = read_kernel_file(roots.etc + "/os-release");
  std::optional<std::string> lsb;
  bool lsb_read = false;
  const auto pick = [&](std::string_view os_key, std::string_view lsb_key) {
    if (auto v = line_value(os, os_key)) return v;
    if (!lsb_read) {
      lsb = read_kernel_file(roots.etc + "/lsb-release");
      lsb_read = true;
    }
    return line_value(lsb, lsb_key);
  };
  OsRelease r;
  r.name = pick("NAME=", "DISTRIB_ID=");
  r.version = pick("VERSION_ID=", "DISTRIB_RELEASE=");
  return r;
}

uint64_t read_uptime(const SystemRoots& roots) {
  const auto text = read_kernel_file(roots.proc + "/uptime");
  if (!text) return 0;
  const auto fields = split_ws(*text);
  const auto value = fields.empty() ? std::nullopt : parse_number(fields[0]);
  if (!value || !std::isfinite(*value) || *value < 0 || *value >= 1.8e19) return 0;
  return static_cast<uint64_t>(*value);
}

std::array<double, 3> read_load(const SystemRoots& roots) {
  std::array<double, 3> load{0, 0, 0};
  const auto text = read_kernel_file(roots.proc + "/loadavg");
  if (!text) return load;
  const std::string_view trimmed = trim_ws(*text);
  size_t start = 0;
  for (size_t i = 0; i < 3 && start <= trimmed.size(); ++i) {
    const size_t space = trimmed.find(' ', start);
    const std::string_view field = trimmed.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
    load[i] = parse_number(field).value_or(0);
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  return load;
}

}  // namespace orlim::sysmon

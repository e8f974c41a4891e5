#include "system_monitor/sensors.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "base/numbers.hpp"
#include "base/text.hpp"
#include "system_monitor/kernel_files.hpp"

namespace orlim::sysmon {
namespace {

// Trailing white space only: a leading space stays part of the name.
std::string trim_end(std::string text) {
  const std::string_view t = trim_ws(text);
  text.resize(t.empty() ? 0 : static_cast<size_t>(t.data() - text.data()) + t.size());
  return text;
}

std::optional<float> millidegrees(const std::string& path) {
  const auto text = read_kernel_file(path);
  const auto value = text ? parse_i64_digits(trim_ws(*text)) : std::nullopt;
  if (!value) return std::nullopt;
  return static_cast<float>(*value) / 1000.0f;
}

}  // namespace

std::vector<Sensor> scan_sensors(const SystemRoots& roots) {
  std::vector<Sensor> sensors;
  const std::string base = roots.sys + "/class/hwmon";
  std::vector<std::string> chips = folder_names(base);
  std::sort(chips.begin(), chips.end());
  for (const std::string& chip : chips) {
    if (!chip.starts_with("hwmon")) continue;
    const std::string dir = base + "/" + chip;
    // temp<N>_<item>: the items of one N form one sensor.
    std::map<uint64_t, std::set<std::string>> items;
    for (const std::string& file : folder_names(dir)) {
      if (!file.starts_with("temp")) continue;
      const size_t underscore = file.find('_', 4);
      if (underscore == std::string::npos) continue;
      const auto n = parse_u64_digits(std::string_view(file).substr(4, underscore - 4));
      if (!n) continue;
      items[*n].insert(file.substr(underscore + 1));
    }
    if (items.empty()) continue;
    const std::string name = trim_end(read_kernel_file(dir + "/name").value_or(""));
    const auto model_text = read_kernel_file(dir + "/device/model");
    const std::optional<std::string> model = model_text ? std::optional(trim_end(*model_text)) : std::nullopt;
    for (const auto& [n, kinds] : items) {
      if (kinds.count("input") == 0) continue;
      const std::string prefix = dir + "/temp" + std::to_string(n) + "_";
      const std::string label = trim_end(read_kernel_file(prefix + "label").value_or(""));
      const std::string temp_n = "temp" + std::to_string(n);
      Sensor s;
      if (!label.empty() && model) s.label = name + " " + label + " " + *model + " " + temp_n;
      else if (!label.empty()) s.label = name + " " + label;
      else if (model) s.label = name + " " + *model;
      else s.label = name + " " + temp_n;
      s.celsius = millidegrees(prefix + "input");
      if (kinds.count("crit") != 0) s.critical = millidegrees(prefix + "crit");
      sensors.push_back(std::move(s));
    }
  }
  return sensors;
}

}  // namespace orlim::sysmon

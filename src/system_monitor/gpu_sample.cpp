/*
 * Builds one JSON sample of the graphics adapters and the load of each process on them. nvidia-smi
 * is run for its adapters and, only if it lists some, once more for the processes; adapters from
 * the DRM folder then fill the room left under the common limit. The parsers work on text and the
 * DRM reader on a folder path, so they can be fed prepared input. An unreadable NVIDIA load or
 * memory figure becomes 0, whereas an unreadable temperature or DRM figure becomes null.
 */
#include "system_monitor/gpu_sample.hpp"

#include <unistd.h>

#include <cmath>
#include <map>

#include "base/numbers.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "system_monitor/json_numbers.hpp"
#include "system_monitor/kernel_files.hpp"

namespace orlim::sysmon {
namespace {

using nlohmann::json;

// Scales nvidia-smi's memory columns, bare MiB counts under nounits, to bytes: 2 becomes 2097152.
constexpr double kMiB = 1048576.0;

json number_or_null(const std::optional<double>& v) { return finite_or_null(v); }

std::optional<double> file_number(const std::string& path) {
  const auto text = read_kernel_file(path);
  return text ? parse_number(*text) : std::nullopt;
}

// The query's ten fields at most: later commas are not split.
std::vector<std::string_view> split_commas(std::string_view line) {
  constexpr size_t kFields = 10;
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (fields.size() < kFields) {
    const size_t comma = line.find(',', start);
    fields.push_back(trim_ws(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) break;
    // After a trailing comma start equals the line's size, which substr accepts, so the last field
    // is empty.
    start = comma + 1;
  }
  return fields;
}

// The last component of a link target; none for "", "/" or a path ending in "..".
std::optional<std::string> last_component(std::string target) {
  // Strips trailing "/" and "/." in turn: "/a/b/./" becomes "/a/b/.", then "/a/b", and the result
  // is "b". The size check keeps a lone "/", which then has an empty name.
  while (true) {
    if (target.size() > 1 && target.back() == '/') target.pop_back();
    else if (target == ".") return std::nullopt;
    else if (target.size() >= 2 && target.ends_with("/.")) target.resize(target.size() - 2);
    else break;
  }
  const std::string name = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  if (name.empty() || name == "..") return std::nullopt;
  return utf8_lossy(name);
}

}  // namespace

json parse_nvidia_adapters(std::string_view csv) {
  json gpus = json::array();
  for_each_line(csv, [&](std::string_view line) {
    const auto f = split_commas(line);
    // The encoder and decoder columns may be missing, as they come last in the query and default
    // to 0; the first eight are required.
    if (f.size() < 8) return true;
    const auto or_zero = [](std::string_view text) { return finite_or_null(parse_number(text).value_or(0)); };
    const json util = or_zero(f[2]);
    gpus.push_back({{"id", "nv" + std::string(f[0])},
                    {"vendor", "nvidia"},
                    {"name", f[1]},
                    {"util", util},
                    {"engines",
                     {{"3D", util},
                      {"VideoEncode", f.size() > 8 ? or_zero(f[8]) : json(0.0)},
                      {"VideoDecode", f.size() >= 10 ? or_zero(f[9]) : json(0.0)}}},
                    {"ded_used", finite_or_null(parse_number(f[3]).value_or(0) * kMiB)},
                    {"ded_total", finite_or_null(parse_number(f[4]).value_or(0) * kMiB)},
                    {"temp", number_or_null(parse_number(f[5]))},
                    {"driver", f[6]},
                    {"location", f[7]}});
    return gpus.size() < kMaxGpuAdapters;
  });
  return gpus;
}

json parse_nvidia_processes(std::string_view pmon) {
  std::map<std::string, double> loads;
  for_each_line(pmon, [&](std::string_view line) {
    if (line.starts_with("#")) return true;
    // Column 1 is the process id and column 3 its load. An idle adapter's row has "-" in them,
    // which does not parse, so the row is skipped.
    const auto cols = split_ws(line, 4);
    if (cols.size() < 4) return true;
    const auto pid = parse_u32_plus(cols[1]);
    const auto load = parse_number(cols[3]);
    if (!pid || !load) return true;
    const std::string key = std::to_string(*pid);
    // A process on two adapters has two rows; loads of 30 and 55 give 55, not their sum. For a new
    // id, fmax with 0 turns a negative or NaN load into 0.
    const auto it = loads.find(key);
    // Ids already kept still take their highest load; new ones past the bound are dropped.
    if (it != loads.end()) it->second = std::fmax(it->second, *load);
    else if (loads.size() < kMaxGpuProcesses) loads.emplace(key, std::fmax(0.0, *load));
    return true;
  });
  json procs = json::object();
  for (const auto& [pid, load] : loads) procs[pid] = finite_or_null(load);
  return procs;
}

json read_drm_adapters(const std::string& drm, size_t room) {
  json gpus = json::array();
  for (const std::string& entry : folder_names(drm)) {
    // Checked before anything is added, so a room of 0 gives an empty array.
    if (gpus.size() >= room) break;
    const std::string name = utf8_lossy(entry);
    // Names with a dash, such as "card0-HDMI-A-1", are connectors of a card and not adapters.
    if (!name.starts_with("card") || name.find('-') != std::string::npos) continue;
    const std::string link = drm + "/" + entry + "/device";
    const std::string vendor(trim_ws(read_kernel_file(link + "/vendor").value_or("")));
    if (vendor == "0x10de") continue;  // NVIDIA adapters come from nvidia-smi only
    const json util = number_or_null(file_number(link + "/gpu_busy_percent"));
    std::optional<double> temp;
    const auto hwmon = folder_names(link + "/hwmon");
    if (!hwmon.empty()) {
      // The kernel gives millidegrees, so 45000 becomes 45.0.
      if (const auto milli = file_number(link + "/hwmon/" + hwmon.front() + "/temp1_input")) temp = *milli / 1000.0;
    }
    // The device link ends in the bus address: "../../../0000:03:00.0" gives the location
    // "0000:03:00.0".
    const auto target = read_link(link);
    const auto location = target ? last_component(*target) : std::nullopt;
    gpus.push_back({{"id", name},
                    {"vendor", vendor},
                    {"name", vendor == "0x1002" ? "AMD Radeon" : vendor == "0x8086" ? "Intel Graphics" : "GPU"},
                    {"util", util},
                    {"engines", {{"3D", util}}},
                    {"ded_used", number_or_null(file_number(link + "/mem_info_vram_used"))},
                    {"ded_total", number_or_null(file_number(link + "/mem_info_vram_total"))},
                    {"temp", number_or_null(temp)},
                    {"location", location ? json(*location) : json(nullptr)}});
  }
  return gpus;
}

json gpu_and_process_details(const GpuSources& sources) {
  json gpus = parse_nvidia_adapters(utf8_lossy(listing_output(
      {.argv = {"nvidia-smi",
                "--query-gpu=index,name,utilization.gpu,memory.used,memory.total,temperature.gpu,driver_version,"
                "pci.bus_id,utilization.encoder,utilization.decoder",
                "--format=csv,noheader,nounits"},
       .path_env = sources.path_env})));
  json procs = json::object();
  // Without NVIDIA adapters the second run is skipped and procs stays an empty object.
  if (!gpus.empty()) {
    procs = parse_nvidia_processes(
        utf8_lossy(listing_output({.argv = {"nvidia-smi", "pmon", "-c", "1", "-s", "u"}, .path_env = sources.path_env})));
  }
  // The NVIDIA parser stops at kMaxGpuAdapters, so this subtraction cannot wrap.
  for (auto& g : read_drm_adapters(sources.drm, kMaxGpuAdapters - gpus.size())) gpus.push_back(std::move(g));
  // A clock set before 1970 gives a negative count, which is reported as 0.
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(sources.wall().time_since_epoch()).count();
  return json{{"gpus", std::move(gpus)}, {"procs", std::move(procs)}, {"t", now > 0 ? static_cast<uint64_t>(now) : 0}};
}

}  // namespace orlim::sysmon

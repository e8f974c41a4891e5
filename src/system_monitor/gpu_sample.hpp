// One sample of the graphics adapters: NVIDIA ones from nvidia-smi, the others from the
// kernel's DRM class folder.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orlim::sysmon {

struct GpuSources {
  std::optional<std::string> path_env{};  // PATH for nvidia-smi; the process's when unset
  std::string drm = "/sys/class/drm";
  std::function<std::chrono::system_clock::time_point()> wall = [] { return std::chrono::system_clock::now(); };
};

// nvidia-smi's adapter query, one GpuInfo per line of at least 8 fields.
nlohmann::json parse_nvidia_adapters(std::string_view csv);
// pmon's lines: pid text -> the highest SM load over the adapters it uses.
nlohmann::json parse_nvidia_processes(std::string_view pmon);
// The adapters of the DRM folder, NVIDIA cards left out.
nlohmann::json read_drm_adapters(const std::string& drm);

// {gpus, procs, t}; never fails, a missing source only leaves its part empty.
nlohmann::json gpu_and_process_details(const GpuSources& sources = {});

}  // namespace orlim::sysmon

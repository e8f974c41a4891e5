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

// What a real machine has, whatever the programs print: records past these are not kept.
inline constexpr size_t kMaxGpuAdapters = 64;
inline constexpr size_t kMaxGpuProcesses = 4096;

struct GpuSources {
  std::optional<std::string> path_env{};  // PATH for nvidia-smi; the process's when unset
  std::string drm = "/sys/class/drm";
  std::function<std::chrono::system_clock::time_point()> wall = [] { return std::chrono::system_clock::now(); };
};

// nvidia-smi's adapter query, one GpuInfo per line of at least 8 fields, the first
// kMaxGpuAdapters of them.
nlohmann::json parse_nvidia_adapters(std::string_view csv);
// pmon's lines: pid text -> the highest SM load over the adapters it uses, for the first
// kMaxGpuProcesses ids seen.
nlohmann::json parse_nvidia_processes(std::string_view pmon);
// The adapters of the DRM folder, NVIDIA cards left out, at most `room` of them.
nlohmann::json read_drm_adapters(const std::string& drm, size_t room = kMaxGpuAdapters);

// {gpus, procs, t}; never fails, a missing source only leaves its part empty.
nlohmann::json gpu_and_process_details(const GpuSources& sources = {});

}  // namespace orlim::sysmon

// The GPU sample cache: one background sampler, started by the first read, keeps the
// latest sample written as reply text once per period; reads share that text and never
// sample or copy themselves.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "framework/invocation.hpp"

namespace orlim::sysmon {

inline constexpr std::chrono::nanoseconds kGpuSamplePeriod = std::chrono::seconds(2) + std::chrono::milliseconds(500);

class GpuCache {
 public:
  using Sampler = std::function<nlohmann::json()>;
  using Sleeper = std::function<void(std::chrono::nanoseconds)>;

  GpuCache(Sampler sample, Sleeper sleep);
  // Starts the one sampler thread on the first call, then answers the cached sample:
  // {gpus: [], procs: {}} until the first one is stored. Fails while no thread can be
  // made for the sampler.
  Result<fw::ReplyText> read();

 private:
  struct Inner;
  std::shared_ptr<Inner> inner_;
};

// The process-wide cache behind sysmon_gpus.
GpuCache& gpu_cache();

}  // namespace orlim::sysmon

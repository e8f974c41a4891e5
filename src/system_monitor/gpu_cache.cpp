#include "system_monitor/gpu_cache.hpp"

#include <mutex>
#include <thread>

#include "system_monitor/gpu_sample.hpp"

namespace orlim::sysmon {

struct GpuCache::Inner {
  Sampler sample;
  Sleeper sleep;
  std::once_flag started;
  std::mutex mutex;
  nlohmann::json value;
};

GpuCache::GpuCache(Sampler sample, Sleeper sleep) : inner_(std::make_shared<Inner>()) {
  inner_->sample = std::move(sample);
  inner_->sleep = std::move(sleep);
}

nlohmann::json GpuCache::read() {
  std::call_once(inner_->started, [this] {
    {
      std::lock_guard lock(inner_->mutex);
      inner_->value = {{"gpus", nlohmann::json::array()}, {"procs", nlohmann::json::object()}};
    }
    // The thread keeps its own reference: it runs until the program ends.
    std::thread([inner = inner_] {
      while (true) {
        nlohmann::json fresh = inner->sample();  // slow: no lock held
        {
          std::lock_guard lock(inner->mutex);
          inner->value = std::move(fresh);
        }
        inner->sleep(kGpuSamplePeriod);
      }
    }).detach();
  });
  std::lock_guard lock(inner_->mutex);
  return inner_->value;
}

GpuCache& gpu_cache() {
  static GpuCache cache([] { return gpu_and_process_details(); },
                        [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); });
  return cache;
}

}  // namespace orlim::sysmon

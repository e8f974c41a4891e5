#include "system_monitor/gpu_cache.hpp"

#include <mutex>
#include <optional>
#include <thread>

#include "base/threads.hpp"
#include "system_monitor/gpu_sample.hpp"

namespace orlim::sysmon {

struct GpuCache::Inner {
  Sampler sample;
  Sleeper sleep;
  bool started = false;
  std::mutex mutex;
  std::optional<fw::ReplyText> value;
};

namespace {

// Written on the sampler thread, so a read on the GTK thread only shares it.
fw::ReplyText written(const nlohmann::json& sample) {
  return fw::ReplyText::of_value(sample.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

GpuCache::GpuCache(Sampler sample, Sleeper sleep) : inner_(std::make_shared<Inner>()) {
  inner_->sample = std::move(sample);
  inner_->sleep = std::move(sleep);
}

Result<fw::ReplyText> GpuCache::read() {
  std::lock_guard lock(inner_->mutex);
  if (!inner_->started) {
    if (!inner_->value) inner_->value = written({{"gpus", nlohmann::json::array()}, {"procs", nlohmann::json::object()}});
    // The thread keeps its own reference: it runs until the program ends. Started under
    // the lock, which it takes only once its first sample is written.
    auto started = start_detached_thread([inner = inner_] {
      while (true) {
        {
          fw::ReplyText fresh = written(inner->sample());  // slow: no lock held
          std::lock_guard lock(inner->mutex);
          std::swap(*inner->value, fresh);
        }  // the lock goes first, then the old sample
        inner->sleep(kGpuSamplePeriod);
      }
    });
    // The next read tries again.
    if (!started) return Error{"cannot start the GPU sampler: " + started.error()};
    inner_->started = true;
  }
  return *inner_->value;
}

GpuCache& gpu_cache() {
  static GpuCache cache([] { return gpu_and_process_details(); },
                        [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); });
  return cache;
}

}  // namespace orlim::sysmon

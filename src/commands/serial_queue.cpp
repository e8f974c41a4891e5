#include "commands/serial_queue.hpp"

#include <utility>

#include "base/thrown.hpp"
#include "framework/runtime.hpp"

namespace orlim::commands {

std::shared_ptr<SerialQueue> SerialQueue::create() { return std::shared_ptr<SerialQueue>(new SerialQueue()); }

Result<void> SerialQueue::post(std::function<void()> job) {
  std::function<void()> refused;  // let go after the lock
  // Held while the drain is handed to the pool, so no other post can slip in between.
  std::lock_guard lock(mu_);
  jobs_.push_back(std::move(job));
  if (draining_) return {};
  auto started = fw::Runtime::get().spawn_blocking([self = shared_from_this()] { self->drain(); });
  if (started) {
    draining_ = true;
    return {};
  }
  // Not draining: the queue held nothing before this job.
  refused = std::move(jobs_.back());
  jobs_.pop_back();
  return started;
}

void SerialQueue::drain() {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(mu_);
      if (jobs_.empty()) {
        draining_ = false;
        return;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // The frame answers a throw of its own; this keeps the queue going for any other job.
    try {
      job();
    } catch (...) {
      log_thrown("queued job", "", thrown_kind());
    }
  }
}

}  // namespace orlim::commands

#include "commands/serial_queue.hpp"

#include <utility>

#include "framework/runtime.hpp"

namespace orlim::commands {

std::shared_ptr<SerialQueue> SerialQueue::create() { return std::shared_ptr<SerialQueue>(new SerialQueue()); }

void SerialQueue::post(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
    if (draining_) return;
    draining_ = true;
  }
  fw::Runtime::get().spawn_blocking([self = shared_from_this()] { self->drain(); });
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
    job();
  }
}

}  // namespace orlim::commands

#include "framework/runtime.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace orlim::fw {
namespace {

// Grows by one thread whenever no thread is idle, and idle threads leave after a while.
// Both pools are of this kind: a blocking item may hold its thread for minutes (a pkexec
// prompt), and a task waiting for such an item holds a worker meanwhile, so a fixed set
// of workers could be used up by waiting tasks while window requests queue behind them.
class GrowingPool {
 public:
  void push(std::function<void()> task) {
    bool grow = false;
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(task));
      if (idle_ < queue_.size()) {
        grow = true;
        ++threads_;
      }
    }
    if (grow) {
      std::thread([this] { loop(); }).detach();
    } else {
      cv_.notify_one();
    }
  }

 private:
  void loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        ++idle_;
        bool woke = cv_.wait_for(lock, std::chrono::seconds(10), [&] { return !queue_.empty(); });
        --idle_;
        if (!woke) {
          --threads_;
          return;
        }
      }
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  size_t idle_ = 0;
  size_t threads_ = 0;
};

}  // namespace

struct Runtime::Impl {
  GrowingPool workers;
  GrowingPool blocking;
};

Runtime::Runtime() : impl_(std::make_unique<Impl>()) {}

Runtime& Runtime::get() {
  static Runtime* rt = new Runtime();  // never destroyed: detached threads use it to the end
  return *rt;
}

void Runtime::spawn(std::function<void()> task) { impl_->workers.push(std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> work) { impl_->blocking.push(std::move(work)); }

Result<void> Runtime::run_blocking_void(std::function<void()> work) {
  struct Done {
    std::mutex mu;
    std::condition_variable cv;
    bool finished = false;
    std::string failure;
    bool failed = false;
  };
  auto done = std::make_shared<Done>();
  impl_->blocking.push([done, work = std::move(work)] {
    std::string failure;
    bool failed = false;
    try {
      work();
    } catch (const std::exception& e) {
      failed = true;
      failure = std::string("blocking task failed: ") + e.what();
    } catch (...) {
      failed = true;
      failure = "blocking task failed";
    }
    std::lock_guard lock(done->mu);
    done->finished = true;
    done->failed = failed;
    done->failure = std::move(failure);
    done->cv.notify_all();
  });
  std::unique_lock lock(done->mu);
  done->cv.wait(lock, [&] { return done->finished; });
  if (done->failed) return Error{done->failure};
  return {};
}

}  // namespace orlim::fw

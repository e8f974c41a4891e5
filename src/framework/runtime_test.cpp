#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "framework/runtime.hpp"
#include "framework/state_registry.hpp"

namespace orlim::fw {
namespace {

TEST(Runtime, BlockingWorkAnswersItsValueOrTheJoinFailure) {
  auto& rt = Runtime::get();
  auto v = rt.run_blocking<int>([] { return 41 + 1; });
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*v, 42);

  auto thrown = rt.run_blocking<int>([]() -> int { throw std::runtime_error("disk gone"); });
  ASSERT_FALSE(thrown.ok());
  EXPECT_NE(thrown.error().find("disk gone"), std::string::npos);

  auto odd = rt.run_blocking_void([] { throw 5; });
  EXPECT_FALSE(odd.ok());
}

// A prompt may hold a blocking thread for minutes: others must still get a thread.
TEST(Runtime, BlockingPoolGrowsPastHeldThreads) {
  auto& rt = Runtime::get();
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  const int held = static_cast<int>(std::thread::hardware_concurrency()) + 4;
  std::atomic<int> started{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < held; ++i) {
    waiters.emplace_back([&] {
      auto r = rt.run_blocking_void([&] {
        ++started;
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return release; });
      });
      EXPECT_TRUE(r.ok());
    });
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (started < held && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(started.load(), held);
  auto quick = rt.run_blocking<int>([] { return 1; });
  EXPECT_TRUE(quick.ok());
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  for (auto& t : waiters) t.join();
}

// Tasks that wait for held blocking work (installs behind a prompt) must not keep a later
// task (a window request) from running.
TEST(Runtime, TasksWaitingForBlockingWorkLeaveRoomForOthers) {
  auto& rt = Runtime::get();
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  bool later_ran = false;
  const int waiting = static_cast<int>(std::thread::hardware_concurrency()) + 4;
  std::atomic<int> finished{0};
  for (int i = 0; i < waiting; ++i) {
    rt.spawn([&] {
      (void)rt.run_blocking_void([&] {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return release; });
      });
      ++finished;
    });
  }
  rt.spawn([&] {
    std::lock_guard lock(mu);
    later_ran = true;
    cv.notify_all();
  });
  {
    std::unique_lock lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return later_ran; }));
    release = true;
  }
  cv.notify_all();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (finished < waiting && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(finished.load(), waiting);
}

TEST(Runtime, SpawnedTasksRunDetached) {
  std::mutex mu;
  std::condition_variable cv;
  int done = 0;
  for (int i = 0; i < 50; ++i) {
    Runtime::get().spawn([&] {
      std::lock_guard lock(mu);
      ++done;
      cv.notify_all();
    });
  }
  std::unique_lock lock(mu);
  EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done == 50; }));
}

struct SlotA {
  int n = 0;
};
struct SlotB {
  int n = 0;
};

TEST(StateRegistry, FirstRegistrationOfATypeWins) {
  StateRegistry reg;
  EXPECT_EQ(reg.get<SlotA>(), nullptr);
  EXPECT_TRUE(reg.manage(std::make_shared<SlotA>(SlotA{1})));
  EXPECT_FALSE(reg.manage(std::make_shared<SlotA>(SlotA{2})));
  EXPECT_TRUE(reg.manage(std::make_shared<SlotB>(SlotB{3})));
  EXPECT_EQ(reg.get<SlotA>()->n, 1);
  EXPECT_EQ(reg.get<SlotB>()->n, 3);
}

}  // namespace
}  // namespace orlim::fw

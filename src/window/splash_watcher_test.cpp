/*
 * Runs splash_watcher on the test's own thread with a hand-driven clock, so eight seconds of
 * waiting take no real time. Fake windows record the calls made on them, and the lambdas in
 * WatcherEnv record sleeps and written lines for comparison with each row.
 */
#include "window/splash_watcher.hpp"

#include <gtest/gtest.h>

#include "testing/fakes.hpp"

namespace orlim {
namespace {

using namespace std::chrono_literals;
using fw::testing::FakeApp;
using fw::testing::FakeWindow;

// A clock that only moves when the watcher sleeps; `ready_at` is when the page reports,
// and `late_ready` makes the flag appear only on the read after the last poll.
struct Scenario {
  const char* name;
  // Measured from the watcher's start, not from the clock's zero; none means that the page never
  // reports.
  std::optional<std::chrono::nanoseconds> ready_at;
  bool late_ready;
  bool splash;
  const char* line;
};

TEST(SplashWatcher, WaitsPollsAndSwitchesWindows) {
  // Polls fall at 1500, 1600, 1700 ms and so on. Ready at 3040 is missed by the poll at 3000 and
  // seen at 3100, while ready at exactly 2000 is seen by the poll at that moment.
  const Scenario rows[] = {
      {"ready at 0.3 s closes at the first poll", 300ms, false, true, "splash: closed after 1500 ms (page ready)"},
      {"ready at 3.04 s closes at the next poll", 3040ms, false, true, "splash: closed after 3100 ms (page ready)"},
      {"ready exactly at a poll", 2000ms, false, true, "splash: closed after 2000 ms (page ready)"},
      {"never ready times out at the limit", std::nullopt, false, true, "splash: closed after 8000 ms (timeout)"},
      {"set during the final step counts as ready", std::nullopt, true, true,
       "splash: closed after 8000 ms (page ready)"},
      {"no splash window: show and focus only", 300ms, false, false, "splash: closed after 1500 ms (page ready)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::chrono::nanoseconds t = 5s;  // the clock does not start at zero
    const auto start = t;
    std::vector<std::chrono::nanoseconds> sleeps;
    int reads = 0;
    bool timed_out = false;
    std::vector<std::string> lines;
    WatcherEnv env{
        [&] { return t; },
        [&](std::chrono::nanoseconds d) {
          sleeps.push_back(d);
          t += d;
        },
        [&] {
          ++reads;
          if (r.late_ready) {
            // The loop's last read, at 8 s, answers false and sets timed_out. The read that picks
            // the reason comes at the same clock time and answers true.
            if (t - start >= 8s && timed_out) return true;
            if (t - start >= 8s) timed_out = true;
            return false;
          }
          return r.ready_at && t - start >= *r.ready_at;
        },
        [&](const std::string& line) { lines.push_back(line); },
    };
    auto app = std::make_shared<FakeApp>();
    auto main = std::make_shared<FakeWindow>("main");
    std::shared_ptr<FakeWindow> splash;
    if (r.splash) {
      splash = std::make_shared<FakeWindow>("splash");
      app->windows["splash"] = splash;
    }
    std::string line = splash_watcher(main, app, env);
    EXPECT_EQ(line, r.line);
    // Exactly one line is written, and it is the one returned.
    EXPECT_EQ(lines, std::vector<std::string>{r.line});
    ASSERT_FALSE(sleeps.empty());
    EXPECT_EQ(sleeps[0], 1500ms);
    for (size_t i = 1; i < sleeps.size(); ++i) EXPECT_EQ(sleeps[i], 100ms);
    EXPECT_EQ(main->ops, (std::vector<std::string>{"show", "set_focus"}));
    if (splash) {
      EXPECT_EQ(splash->ops, std::vector<std::string>{"close"});
    }
  }
}

TEST(SplashWatcher, TruncatesToWholeMilliseconds) {
  std::chrono::nanoseconds t = 0ns;
  // Each sleep overshoots by one nanosecond less than a millisecond: 1500.999999 ms must be
  // reported as 1500, not rounded to 1501.
  WatcherEnv env{[&] { return t; }, [&](std::chrono::nanoseconds d) { t += d + 999'999ns; },
                 [] { return true; }, [](const std::string&) {}};
  auto main = std::make_shared<FakeWindow>("main");
  EXPECT_EQ(splash_watcher(main, std::make_shared<FakeApp>(), env), "splash: closed after 1500 ms (page ready)");
}

TEST(SplashWatcher, GoneWindowsAreNotAnError) {
  std::chrono::nanoseconds t = 0ns;
  WatcherEnv env{[&] { return t; }, [&](std::chrono::nanoseconds d) { t += d; }, [] { return true; },
                 [](const std::string&) {}};
  auto main = std::make_shared<FakeWindow>("main");
  // The main window is already gone, yet the watcher must go on to close the splash.
  main->alive = false;
  auto app = std::make_shared<FakeApp>();
  auto splash = std::make_shared<FakeWindow>("splash");
  app->windows["splash"] = splash;
  EXPECT_EQ(splash_watcher(main, app, env), "splash: closed after 1500 ms (page ready)");
  EXPECT_EQ(splash->ops, std::vector<std::string>{"close"});
}

}  // namespace
}  // namespace orlim

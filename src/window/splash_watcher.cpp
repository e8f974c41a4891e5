/*
 * Runs the wait through the functions in WatcherEnv, then writes one line with the time taken and
 * the reason, and switches windows. start_splash_watcher fills the environment with the real
 * clock, sleep, ready flag and stderr; other callers can run the same body on a clock of their
 * own.
 */
#include "window/splash_watcher.hpp"

#include <cstdio>
#include <thread>

#include "base/threads.hpp"

namespace orlim {

namespace {

using namespace std::chrono_literals;
// A page that is ready at once still keeps the splash for 1.5 s. One that never reports is polled
// 65 times at 100 ms, up to 1.5 + 6.5 = 8 s.
constexpr std::chrono::nanoseconds kFirstWait = 1500ms;
constexpr std::chrono::nanoseconds kPoll = 100ms;
constexpr std::chrono::nanoseconds kLimit = 8s;

}  // namespace

std::string splash_watcher(const fw::Window& main, const fw::AppHandle& app, const WatcherEnv& env) {
  const auto start = env.now();
  env.sleep(kFirstWait);
  while (!env.page_ready() && env.now() - start < kLimit) env.sleep(kPoll);

  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(env.now() - start).count();
  // Read again: a call that landed after the last poll still counts as ready.
  const char* reason = env.page_ready() ? "page ready" : "timeout";
  std::string line = "splash: closed after " + std::to_string(ms) + " ms (" + reason + ")";
  env.write_line(line);

  // Showing the main window before closing the splash avoids a moment with neither on screen.
  if (main) {
    main->show();
    main->set_focus();
  }
  if (app) {
    if (auto splash = app->window("splash")) splash->close();
  }
  return line;
}

Result<void> start_splash_watcher(fw::Window main, fw::AppHandle app, const std::atomic<bool>& page_ready) {
  WatcherEnv env{
      [] { return std::chrono::steady_clock::now().time_since_epoch(); },
      [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); },
      [&page_ready] { return page_ready.load(); },
      [](const std::string& line) {
        std::fputs((line + "\n").c_str(), stderr);
        std::fflush(stderr);
      },
  };
  auto started = start_detached_thread(
      [main = std::move(main), app = std::move(app), env = std::move(env)] { splash_watcher(main, app, env); });
  if (!started) return Error{"failed to spawn the splash watcher thread: " + started.error()};
  return {};
}

}  // namespace orlim

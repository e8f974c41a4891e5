// Waits for the page to report that it is ready (or for the time limit), then shows and
// focuses the main window and closes the splash.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "base/result.hpp"
#include "framework/app.hpp"

namespace orlim {

struct WatcherEnv {
  std::function<std::chrono::nanoseconds()> now;  // monotonic
  std::function<void(std::chrono::nanoseconds)> sleep;
  std::function<bool()> page_ready;
  std::function<void(const std::string& line)> write_line;
};

// The body of the watcher thread; answers the line it wrote (without the line end).
std::string splash_watcher(const fw::Window& main, const fw::AppHandle& app, const WatcherEnv& env);

// Starts the watcher on a detached thread with the real clock, the page's ready flag
// (which outlives the thread) and stderr.
Result<void> start_splash_watcher(fw::Window main, fw::AppHandle app, const std::atomic<bool>& page_ready);

}  // namespace orlim

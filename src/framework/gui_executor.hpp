// The one way to reach the GTK thread: run at once when already on it, post otherwise.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>

namespace orlim::fw::gui {

// Marks the calling thread as the GTK thread and opens the queue.
void bind_to_current_thread();
bool on_gui_thread();
// Queues `task` for the GTK thread; false when the loop is gone. Also queues on the GTK thread.
bool post(std::function<void()> task);
// Closes the queue and drops what is still queued (their waiters see "gone").
void shutdown();

// Runs `fn` on the GTK thread and hands back its value; none when the loop is gone.
// On the GTK thread it runs at once: never post-and-wait there.
template <class F>
auto call(F fn) -> std::optional<std::invoke_result_t<F>> {
  using T = std::invoke_result_t<F>;
  if (on_gui_thread()) return fn();
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  if (!post([promise, fn = std::move(fn)]() mutable { promise->set_value(fn()); })) return std::nullopt;
  promise.reset();
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // dropped at shutdown
  }
}

// Runs `task` at once on the GTK thread, posts it from any other.
inline bool run(std::function<void()> task) {
  if (on_gui_thread()) {
    task();
    return true;
  }
  return post(std::move(task));
}

}  // namespace orlim::fw::gui

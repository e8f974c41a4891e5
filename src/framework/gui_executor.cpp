/*
 * Carries tasks from any thread to GLib's default main loop through one mutex-guarded queue. post
 * adds a task and schedules drain as an idle callback unless one is already pending; drain then
 * runs the whole batch in posting order. Tasks are refused before bind_to_current_thread opens the
 * queue and after shutdown closes it.
 */
#include "framework/gui_executor.hpp"

#include <deque>
#include <mutex>
#include <thread>

#include <glib.h>

namespace orlim::fw::gui {
namespace {

struct Executor {
  std::mutex mu;
  std::deque<std::function<void()>> queue;
  bool open = false;
  bool scheduled = false;
  std::thread::id gui_thread;
  bool bound = false;
};

Executor& executor() {
  static Executor* e = new Executor();  // outlives threads still posting at exit
  return *e;
}

gboolean drain(gpointer) {
  auto& e = executor();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(e.mu);
    batch.swap(e.queue);
    e.scheduled = false;
  }
  // Runs unlocked, so a task may itself post; that task lands in a later batch.
  for (auto& task : batch) task();
  return G_SOURCE_REMOVE;
}

}  // namespace

void bind_to_current_thread() {
  auto& e = executor();
  std::lock_guard lock(e.mu);
  e.gui_thread = std::this_thread::get_id();
  e.bound = true;
  e.open = true;
}

bool on_gui_thread() {
  auto& e = executor();
  std::lock_guard lock(e.mu);
  return e.bound && e.gui_thread == std::this_thread::get_id();
}

bool post(std::function<void()> task) {
  auto& e = executor();
  {
    std::lock_guard lock(e.mu);
    if (!e.open) return false;
    e.queue.push_back(std::move(task));
    if (e.scheduled) return true;
    e.scheduled = true;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
  return true;
}

void shutdown() {
  auto& e = executor();
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(e.mu);
    e.open = false;
    dropped.swap(e.queue);
  }
  // Destroyed outside the lock, because what a task captured may run code that takes it again.
  dropped.clear();
}

}  // namespace orlim::fw::gui

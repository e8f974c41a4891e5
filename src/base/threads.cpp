/*
 * Starts POSIX threads from a std::function and turns failures into error values. The body and the
 * name travel to the new thread in one heap holder, owned by start() until pthread_create succeeds
 * and by run() from then on. The detached and the waiting form differ in the detach attribute and
 * the join.
 */
#include "base/threads.hpp"

#include <pthread.h>

#include <cerrno>
#include <memory>
#include <new>

#include "base/os_error.hpp"
#include "base/thrown.hpp"

namespace orlim {
namespace {

struct Start {
  std::function<void()> body;
  // Not copied: the characters must live until the thread ends, since the log line after a throw
  // reads them too.
  const char* name;
};

void* run(void* arg) {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  // Named from inside, so the name is there for the thread's whole run.
  if (start->name != nullptr) pthread_setname_np(pthread_self(), start->name);
  // An exception that escaped a thread's start function would end the whole process.
  try {
    start->body();
  } catch (...) {
    log_thrown("thread", start->name != nullptr ? start->name : "", thrown_kind());
  }
  return nullptr;
}

Result<void> start(std::function<void()>& body, const ThreadSettings& settings, bool detached, pthread_t& thread) {
  // Moving a std::function throws nothing; only the holder is allocated.
  auto* held = new (std::nothrow) Start{std::move(body), settings.name};
  if (held == nullptr) return err(os_error_text(ENOMEM));
  pthread_attr_t attr;
  // The pthread calls return their error number instead of setting errno, so rc carries the first
  // failure to the end.
  int rc = pthread_attr_init(&attr);
  if (rc == 0) {
    if (settings.stack_bytes != 0) rc = pthread_attr_setstacksize(&attr, settings.stack_bytes);
    if (rc == 0 && detached) rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (rc == 0) rc = pthread_create(&thread, &attr, run, held);
    pthread_attr_destroy(&attr);
  }
  if (rc != 0) {
    delete held;
    return err(os_error_text(rc));
  }
  return {};
}

}  // namespace

Result<void> start_detached_thread(std::function<void()> body, ThreadSettings settings) {
  pthread_t thread;
  return start(body, settings, true, thread);
}

Result<void> run_on_new_thread(std::function<void()> body, ThreadSettings settings) {
  pthread_t thread;
  auto started = start(body, settings, false, thread);
  if (!started) return started;
  // The body may use the caller's locals by reference, because this waits until it has ended.
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace orlim

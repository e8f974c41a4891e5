// What a terminal session's commands share with its loop thread: the keyboard input not
// yet taken by the terminal, the output sent to the pages and not yet taken by them, and
// whether the session may still send events.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/unique_fd.hpp"
#include "framework/events.hpp"

namespace orlim {

class PtyLink : public std::enable_shared_from_this<PtyLink> {
 public:
  // `input_max` bounds the queued input, `undelivered_max` the output in flight.
  static Result<std::shared_ptr<PtyLink>> create(uint32_t id, fw::EventEmitter emit, size_t input_max,
                                                 size_t undelivered_max);
  PtyLink(uint32_t id, fw::EventEmitter emit, size_t input_max, size_t undelivered_max, UniqueFd wake);

  // The commands' side.

  // Queues all of `data`, or nothing when it does not fit (EAGAIN's text). Once the
  // terminal has gone, the error it gave; empty data is never an error.
  Result<void> queue_input(std::string_view data);
  // The session ends: queued input is dropped, "pty-exit" goes out unless it has, and no
  // event follows once this returns. The loop leaves when it next wakes.
  void close();

  // The loop's side.

  int wake_fd() const;  // readable when something changed; -1 once the loop is done
  void clear_wake();
  bool closed() const { return closed_.load(); }
  bool has_input() const;
  // Writes what the terminal takes of the queued input, in order. A write error means
  // the terminal is gone: the queue is dropped and later input refused.
  void write_input(int terminal);
  // False while the pages have `undelivered_max` bytes of events still to take.
  bool output_room() const;
  // One "pty-data"; counted until the pages have taken it. Nothing once closed.
  void send_data(std::string data);
  // The output has ended: "pty-exit" once (not after close); input is refused from now.
  void end_output();
  // The loop has left: its wake descriptor goes too.
  void loop_done();

  size_t queued_input() const;

 private:
  void wake_locked();
  void delivered(size_t cost);

  const uint32_t id_;
  const fw::EventEmitter emit_;
  const size_t input_max_;
  const size_t undelivered_max_;

  mutable std::mutex mu_;  // below, up to the events' lock
  UniqueFd wake_;          // an eventfd
  std::deque<std::string> input_;
  size_t input_front_sent_ = 0;  // of input_.front()
  size_t input_bytes_ = 0;
  int input_error_ = 0;
  size_t in_flight_ = 0;

  // Held while an event is sent, so that close() returns only after the last one.
  std::mutex events_mu_;
  std::atomic<bool> closed_{false};
  bool exit_sent_ = false;
};

}  // namespace orlim

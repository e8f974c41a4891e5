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

// The input queued over all sessions, since each session's own bound says nothing about
// how many sessions there are.
class PtyInputBudget {
 public:
  explicit PtyInputBudget(size_t max) : max_(max) {}
  // All of `n`, or nothing when it does not fit.
  bool take(size_t n);
  void give_back(size_t n);
  size_t used() const { return used_.load(); }

 private:
  const size_t max_;
  std::atomic<size_t> used_{0};
};

struct PtyLinkBounds {
  size_t input_max;        // queued input of this session
  size_t undelivered_max;  // output sent to the pages and not yet taken by them
  // Output read once a kill has answered: a job that keeps the terminal open may write
  // for ever, but what the shell left is at most what the terminal buffers.
  size_t last_output_max = size_t{1} << 20;
  std::shared_ptr<PtyInputBudget> all_input{};  // none: only the session's own bound
};

class PtyLink : public std::enable_shared_from_this<PtyLink> {
 public:
  static Result<std::shared_ptr<PtyLink>> create(uint32_t id, fw::EventEmitter emit, PtyLinkBounds bounds);
  PtyLink(uint32_t id, fw::EventEmitter emit, PtyLinkBounds bounds, UniqueFd wake);
  ~PtyLink();

  // The commands' side.

  // Queues all of `data`, or nothing when it does not fit here or over all sessions
  // (EAGAIN's text). Once the terminal has gone, the error it gave; empty data is never
  // an error.
  Result<void> queue_input(std::string_view data);
  // A kill is under way: queued input is dropped and refused, and no event goes out until
  // let_go(), so that the kill answers first. The loop stops reading meanwhile.
  void hold();
  // The kill has answered: the loop sends what the terminal still holds, up to
  // `last_output_max`, then "pty-exit", and leaves. Only after hold().
  void let_go();

  // The loop's side.

  int wake_fd() const;  // readable when something changed; -1 once the loop is done
  void clear_wake();
  bool held() const;
  bool draining() const;
  size_t last_output_max() const { return bounds_.last_output_max; }
  bool has_input() const;
  // Writes what the terminal takes of the queued input, in order. A write error means
  // the terminal is gone: the queue is dropped and later input refused.
  void write_input(int terminal);
  // False while the pages have `undelivered_max` bytes of events still to take.
  bool output_room() const;
  // One "pty-data"; counted until the pages have taken it. Kept back while held; nothing
  // once "pty-exit" has gone.
  void send_data(std::string data);
  // The output has ended: "pty-exit" once (after let_go() when held); input is refused
  // from now.
  void end_output();
  // The loop has left: its wake descriptor goes too. A held session's "pty-exit" then goes
  // with let_go().
  void loop_done();

  bool exit_sent() const;
  size_t queued_input() const;

 private:
  void wake_locked();
  void delivered(size_t cost);
  void drop_input_locked(int error);
  // Under events_mu_.
  void emit_data_locked(std::string data);
  void emit_exit_locked();

  const uint32_t id_;
  const fw::EventEmitter emit_;
  const PtyLinkBounds bounds_;

  mutable std::mutex mu_;  // below, up to the events' lock
  UniqueFd wake_;          // an eventfd
  std::deque<std::string> input_;
  size_t input_front_sent_ = 0;  // of input_.front()
  size_t input_bytes_ = 0;
  int input_error_ = 0;
  size_t in_flight_ = 0;

  // Held while an event is sent, so that hold() returns only after the last one, and
  // over the flags below.
  mutable std::mutex events_mu_;
  bool held_ = false;
  bool draining_ = false;
  bool output_ended_ = false;
  bool loop_gone_ = false;
  bool exit_sent_ = false;
  std::string kept_back_;  // read while held: at most one read
};

}  // namespace orlim

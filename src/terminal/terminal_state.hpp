// The terminal's managed state: the open sessions by id, behind one mutex.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "base/unique_fd.hpp"
#include "terminal/pty_link.hpp"

namespace orlim {

// A session's shell, held through a handle that reaches no other process once it is
// reaped. Dropped without being ended (a replaced session, a failed start) it is ended
// all the same, so no zombie stays behind.
class PtyChild {
 public:
  PtyChild() = default;
  PtyChild(pid_t pid, UniqueFd handle, std::chrono::milliseconds end_step)
      : pid_(pid), handle_(std::move(handle)), end_step_(end_step) {}
  PtyChild(PtyChild&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), handle_(std::move(other.handle_)), end_step_(other.end_step_) {}
  PtyChild& operator=(PtyChild&& other) noexcept {
    if (this != &other) {
      end();
      pid_ = std::exchange(other.pid_, -1);
      handle_ = std::move(other.handle_);
      end_step_ = other.end_step_;
    }
    return *this;
  }
  ~PtyChild() { end(); }

  pid_t pid() const { return pid_; }
  int handle() const { return handle_.get(); }
  // Hang-up, grace period, kill; reaps it. Only the first call acts.
  void end();

 private:
  pid_t pid_ = -1;
  UniqueFd handle_;
  std::chrono::milliseconds end_step_{50};
};

// The keyboard side of a session: a clone of the master. Its session's loop writes the
// queued input; this one writes only the last words.
class PtyWriter {
 public:
  PtyWriter() = default;
  explicit PtyWriter(UniqueFd fd) : fd_(std::move(fd)) {}
  PtyWriter(PtyWriter&&) noexcept = default;
  PtyWriter& operator=(PtyWriter&& other) noexcept {
    if (this != &other) {
      release();
      fd_ = std::move(other.fd_);
    }
    return *this;
  }
  ~PtyWriter() { release(); }

  // A line feed and the terminal's end-of-file character first, so that a program still
  // reading sees the end of its input; then closes.
  void release();

 private:
  UniqueFd fd_;
};

// What a kill leaves for after its answer: the session's last output and its "pty-exit"
// go out once this is let go (when dropped, at the latest).
class PtyKilled {
 public:
  PtyKilled() = default;
  explicit PtyKilled(std::shared_ptr<PtyLink> link) : link_(std::move(link)) {}
  PtyKilled(PtyKilled&& other) noexcept : link_(std::move(other.link_)) {}
  PtyKilled& operator=(PtyKilled&& other) noexcept {
    if (this != &other) {
      let_go();
      link_ = std::move(other.link_);
    }
    return *this;
  }
  ~PtyKilled() { let_go(); }

  void let_go() {
    if (link_) std::exchange(link_, nullptr)->let_go();
  }

 private:
  std::shared_ptr<PtyLink> link_;
};

struct PtySession {
  PtySession(UniqueFd master_fd, PtyWriter writer_side, PtyChild shell, std::shared_ptr<PtyLink> session_link)
      : master(std::move(master_fd)), writer(std::move(writer_side)), child(std::move(shell)),
        link(std::move(session_link)) {}
  PtySession(PtySession&&) noexcept = default;
  PtySession& operator=(PtySession&&) = delete;  // a session is ended, never overwritten
  ~PtySession() { end(); }

  // No event until the answer, its queued input dropped; then the child, master and
  // writer, in the order in which the terminal goes away. Only the first call acts.
  PtyKilled end();

  UniqueFd master;  // resizing
  PtyWriter writer;
  PtyChild child;
  std::shared_ptr<PtyLink> link;
};

struct PtyLimits {
  std::chrono::milliseconds end_step{50};
  // Output of one session sent to the pages and not yet taken by them.
  size_t undelivered_max = size_t{4} << 20;
  // Input of one session not yet taken by its terminal, and of all sessions together.
  size_t input_max = size_t{8} << 20;
  size_t input_total_max = size_t{64} << 20;
  // What a killed session still sends once the kill has answered.
  size_t last_output_max = size_t{1} << 20;
};

struct TerminalState {
  explicit TerminalState(PtyLimits session_limits = {})
      : limits(session_limits), all_input(std::make_shared<PtyInputBudget>(session_limits.input_total_max)) {}

  // Fixed for the state's life, so pty_spawn reads them without the lock.
  const PtyLimits limits;
  const std::shared_ptr<PtyInputBudget> all_input;
  std::mutex mu;
  std::unordered_map<uint32_t, PtySession> sessions;
  uint32_t next_id = 0;  // the last id given out
};

}  // namespace orlim

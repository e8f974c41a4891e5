// The terminal's managed state: the open sessions by id, behind one mutex.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/result.hpp"
#include "base/unique_fd.hpp"

namespace orlim {

// A session's shell. Dropped without being ended (a replaced session, a failed start)
// it is ended all the same, so no zombie stays behind.
class PtyChild {
 public:
  PtyChild() = default;
  PtyChild(pid_t pid, std::chrono::milliseconds end_step) : pid_(pid), end_step_(end_step) {}
  PtyChild(PtyChild&& other) noexcept : pid_(std::exchange(other.pid_, -1)), end_step_(other.end_step_) {}
  PtyChild& operator=(PtyChild&& other) noexcept {
    if (this != &other) {
      end();
      pid_ = std::exchange(other.pid_, -1);
      end_step_ = other.end_step_;
    }
    return *this;
  }
  ~PtyChild() { end(); }

  pid_t pid() const { return pid_; }
  // Hang-up, grace period, kill; reaps it. Only the first call acts.
  void end();

 private:
  pid_t pid_ = -1;
  std::chrono::milliseconds end_step_{50};
};

// The keyboard side of a session: a non-blocking clone of the master.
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

  // Waits at most `wait` in all for room. Answers EAGAIN's text when nothing could be
  // written by then; what a slow reader has not taken after a part went in is dropped.
  Result<void> write_all(std::string_view data, std::chrono::milliseconds wait);
  // A line feed and the terminal's end-of-file character first, so that a program still
  // reading sees the end of its input; then closes.
  void release();

 private:
  UniqueFd fd_;
};

struct PtySession {
  PtySession(UniqueFd master_fd, PtyWriter writer_side, PtyChild shell)
      : master(std::move(master_fd)), writer(std::move(writer_side)), child(std::move(shell)) {}
  PtySession(PtySession&&) noexcept = default;
  PtySession& operator=(PtySession&&) noexcept = default;
  // Master, writer, child: the order in which the terminal goes away.
  ~PtySession() {
    master.reset();
    writer.release();
  }

  UniqueFd master;  // resizing
  PtyWriter writer;
  PtyChild child;
};

struct PtyLimits {
  std::chrono::milliseconds write_wait{2000};
  std::chrono::milliseconds end_step{50};
  // Output of one session sent to the pages and not yet taken by them.
  size_t undelivered_max = size_t{4} << 20;
};

struct TerminalState {
  explicit TerminalState(PtyLimits session_limits = {}) : limits(session_limits) {}

  // Fixed for the state's life, so pty_spawn reads them without the lock.
  const PtyLimits limits;
  std::mutex mu;
  std::unordered_map<uint32_t, PtySession> sessions;
  uint32_t next_id = 0;  // the last id given out
};

}  // namespace orlim

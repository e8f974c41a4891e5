#include "terminal/pty_output.hpp"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "base/process.hpp"
#include "base/utf8.hpp"

namespace orlim {

size_t pty_sendable_len(std::string_view pending) {
  size_t pos = 0;
  while (pos < pending.size()) {
    char32_t scalar;
    size_t bad = 0;
    const size_t len = utf8_decode_at(pending, pos, &scalar, &bad);
    if (len > 0) {
      pos += len;
      continue;
    }
    const auto lead = static_cast<unsigned char>(pending[pos]);
    // A lead byte whose continuation bytes so far are right and simply run out.
    const bool cut_off = pos + bad == pending.size() && lead >= 0xC2 && lead <= 0xF4;
    return cut_off ? pos : pending.size();
  }
  return pending.size();
}

namespace {

// Whether a read now would find something, without waiting: the terminal's clones are
// non-blocking, a test's pipe need not be.
bool readable_now(int fd) {
  struct pollfd p {fd, POLLIN, 0};
  int r;
  while ((r = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
  }
  return r != 0;  // an error is for the read to report
}

}  // namespace

void pty_session_loop(UniqueFd terminal, UniqueFd child, const std::shared_ptr<PtyLink>& link) {
  std::string pending;
  std::string buf(kPtyReadBuffer, '\0');
  bool reading = true;
  bool hung_up = false;  // nobody holds the other side: only a read can tell the rest
  bool child_gone = !child.valid();
  size_t last_output = 0;  // read since the kill answered
  while (reading || !child_gone) {
    const bool held = link->held();
    const bool draining = !held && link->draining();
    // After the kill's answer the shell is gone, but a job may hold the terminal and write
    // for ever: what is there now goes out, then the session ends.
    if (draining && reading && (last_output >= link->last_output_max() || !readable_now(terminal.get()))) {
      reading = false;
      link->end_output();
      continue;
    }
    // The drain is bounded by itself and waits for no page.
    const bool room = reading && !held && (draining || link->output_room());
    short want = room ? POLLIN : 0;
    if (reading && !held && !draining && !hung_up && link->has_input()) want |= POLLOUT;
    struct pollfd fds[3] = {
        {link->wake_fd(), POLLIN, 0},
        {want != 0 ? terminal.get() : -1, want, 0},
        {child_gone ? -1 : child.get(), POLLIN, 0},
    };
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) link->clear_wake();
    if (fds[2].revents != 0) child_gone = reap_if_ended(child.get());
    const short got = fds[1].revents;
    if (got & POLLOUT) link->write_input(terminal.get());
    if (got & (POLLHUP | POLLERR)) hung_up = true;
    if (!room || (got & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const ssize_t n = ::read(terminal.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (draining) {
        reading = false;
        link->end_output();
      }
      continue;
    }
    if (n <= 0) {
      // Whatever is still pending is the start of a character that never ended.
      reading = false;
      link->end_output();
      continue;
    }
    if (draining) last_output += static_cast<size_t>(n);
    pending.append(buf.data(), static_cast<size_t>(n));
    const size_t k = pty_sendable_len(pending);
    std::string data = utf8_lossy(std::string_view(pending).substr(0, k));
    pending.erase(0, k);
    link->send_data(std::move(data));
  }
  link->loop_done();
}

}  // namespace orlim

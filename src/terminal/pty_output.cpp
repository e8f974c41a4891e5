#include "terminal/pty_output.hpp"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"

namespace orlim {
namespace {

// Bytes in flight to the pages; the delivery hook gives them back.
struct Backlog {
  std::mutex mu;
  std::condition_variable room;
  size_t bytes = 0;
};

// Waits until `size` more bytes fit (a single event always goes when nothing is in flight).
void reserve(Backlog& backlog, size_t size, size_t max) {
  std::unique_lock lock(backlog.mu);
  backlog.room.wait(lock, [&] { return backlog.bytes == 0 || backlog.bytes + size <= max; });
  backlog.bytes += size;
}

void give_back(Backlog& backlog, size_t size) {
  {
    std::lock_guard lock(backlog.mu);
    backlog.bytes -= size;
  }
  backlog.room.notify_all();
}

// False at end of file or on an error other than EAGAIN and EINTR.
bool read_some(int fd, char* buf, size_t cap, size_t* got) {
  for (;;) {
    const ssize_t n = ::read(fd, buf, cap);
    if (n > 0) {
      *got = static_cast<size_t>(n);
      return true;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return false;  // EIO: no process holds the terminal any more
    struct pollfd p {fd, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace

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

void pty_reader_loop(UniqueFd reader, uint32_t id, const fw::EventEmitter& emit, size_t undelivered_max) {
  auto backlog = std::make_shared<Backlog>();
  std::string pending;
  std::string buf(kPtyReadBuffer, '\0');
  size_t got = 0;
  while (read_some(reader.get(), buf.data(), buf.size(), &got)) {
    pending.append(buf.data(), got);
    const size_t k = pty_sendable_len(pending);
    std::string data = utf8_lossy(std::string_view(pending).substr(0, k));
    pending.erase(0, k);
    // The fixed part stands for the event's own cost, so that empty events count too.
    const size_t cost = data.size() + 64;
    reserve(*backlog, cost, undelivered_max);
    auto sent = emit("pty-data", nlohmann::json{{"data", std::move(data)}, {"id", id}},
                     [backlog, cost] { give_back(*backlog, cost); });
    if (!sent) give_back(*backlog, cost);
  }
  // Whatever is still pending is the start of a character that never ended.
  (void)emit("pty-exit", nlohmann::json{{"id", id}}, nullptr);
}

}  // namespace orlim

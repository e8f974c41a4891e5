// A session's thread: the shell's output to the pages as "pty-data" events, then one
// "pty-exit"; its queued input to the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/unique_fd.hpp"
#include "terminal/pty_link.hpp"

namespace orlim {

inline constexpr size_t kPtyReadBuffer = 16384;

// How many leading bytes of `pending` to send now: all of them, unless the first problem
// is a character cut off at the very end, which waits for the next read.
size_t pty_sendable_len(std::string_view pending);

// A session's thread. Sends the terminal's output as "pty-data" until end of file or EIO
// (no process holds the terminal any more), then "pty-exit"; feeds it the queued input as
// it takes it; reaps the shell when that ends by itself. Every descriptor it has is
// non-blocking and waited for in one poll. While the pages have not taken enough of this
// session's events it stops reading, which in turn stops the shell; nothing is dropped.
// It leaves when the output has ended and the shell is reaped, or at once when the link
// is closed, whoever else still holds the terminal.
void pty_session_loop(UniqueFd terminal, UniqueFd child, const std::shared_ptr<PtyLink>& link);

}  // namespace orlim

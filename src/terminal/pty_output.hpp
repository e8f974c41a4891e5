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

// A session's thread, on one poll: sends the terminal's output as "pty-data" until end of
// file or EIO (nobody holds the terminal any more), then "pty-exit"; hands the terminal the
// queued input as it takes it; reaps the shell when that ends. While the pages have not
// taken enough of its events it stops reading, which stops the shell; nothing is dropped.
// While a kill is under way it reads nothing; once the kill has answered it sends what the
// terminal holds (up to the link's bound), then "pty-exit", and leaves, whoever still
// holds the terminal. Otherwise it leaves once the output has ended and the shell is reaped.
void pty_session_loop(UniqueFd terminal, UniqueFd child, const std::shared_ptr<PtyLink>& link);

}  // namespace orlim

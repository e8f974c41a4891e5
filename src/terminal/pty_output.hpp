// A session's reader thread: the shell's output to the pages as "pty-data" events, then
// one "pty-exit".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/unique_fd.hpp"
#include "framework/events.hpp"

namespace orlim {

inline constexpr size_t kPtyReadBuffer = 16384;

// How many leading bytes of `pending` to send now: all of them, unless the first problem
// is a character cut off at the very end, which waits for the next read.
size_t pty_sendable_len(std::string_view pending);

// Reads until end of file or EIO (the last holder of the terminal is gone). The reader is
// non-blocking, like every clone of the master, so it waits in poll. When the pages have
// not yet taken `undelivered_max` bytes of this session's events, it stops reading, which
// in turn stops the shell; nothing is dropped.
void pty_reader_loop(UniqueFd reader, uint32_t id, const fw::EventEmitter& emit, size_t undelivered_max);

}  // namespace orlim

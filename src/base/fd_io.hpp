// Whole writes to a descriptor: short writes and interrupted calls are gone on with.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.hpp"

namespace orlim {

// Every byte or the first failure's text ("{message} (os error N)").
Result<void> write_all(int fd, std::string_view bytes);
Result<void> write_all(int fd, std::span<const uint8_t> bytes);
// The same at an offset, leaving the file position alone.
Result<void> pwrite_all(int fd, std::string_view bytes, off_t at);

}  // namespace orlim

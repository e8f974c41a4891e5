// Reading the kernel's small text files (/proc, /sys) and numbers in them. Unlike the
// general small-file reader these answer "could not read" apart from "empty", which the
// snapshot reports differently (a null physical count, a sensor without a model).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlim::sysmon {

// The whole file, at most cap bytes; nothing when it cannot be opened or read, or when it
// is not a regular file (a FIFO put in its place must not block the reader).
std::optional<std::string> read_kernel_file(const std::string& path, size_t cap = 4u << 20);

// Names in a folder, in the order the listing yields them, without "." and "..";
// empty when it cannot be opened, those read so far when the listing fails midway.
std::vector<std::string> folder_names(const std::string& path);

// The target of a symbolic link, as raw bytes; none when it is no link or unreadable.
std::optional<std::string> read_link(const std::string& path);

// Leading decimal digits as a number (0 when there are none), as counter files are read.
uint64_t leading_digits(std::string_view text);

// A locale-independent decimal number ("0.52" reads the same under every locale): trimmed,
// then the whole rest in the standard syntax, a leading "+" accepted.
std::optional<double> parse_number(std::string_view text);

}  // namespace orlim::sysmon

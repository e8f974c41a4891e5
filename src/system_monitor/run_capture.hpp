// Running an outside program for what it prints.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orlim::sysmon {

inline constexpr size_t kCaptureMax = size_t{16} << 20;

// Standard output as UTF-8 text (invalid sequences replaced), at most 16 MiB of it;
// standard error and the exit status are dropped, and a program that cannot be started
// gives the empty text. PATH is path_env when given.
std::string run_capture(const std::string& program, const std::vector<std::string>& args,
                        const std::optional<std::string>& path_env = std::nullopt);

}  // namespace orlim::sysmon

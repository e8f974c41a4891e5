// Running an outside program for what it prints.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orlim::sysmon {

// Standard output as UTF-8 text (invalid sequences replaced), at most a listing's cap of
// it: past the cap the program is ended and its whole lines before the cap are the text.
// Standard error goes to /dev/null, the exit status is dropped, and a program that cannot
// be started gives the empty text. PATH is path_env when given.
std::string run_capture(const std::string& program, const std::vector<std::string>& args,
                        const std::optional<std::string>& path_env = std::nullopt);

}  // namespace orlim::sysmon

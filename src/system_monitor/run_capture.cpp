#include "system_monitor/run_capture.hpp"

#include "base/process.hpp"
#include "base/utf8.hpp"

namespace orlim::sysmon {

std::string run_capture(const std::string& program, const std::vector<std::string>& args,
                        const std::optional<std::string>& path_env) {
  Command cmd{.argv = {program}, .in = Stdio::Null, .path_env = path_env};
  cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
  const auto got = run_capture(cmd, {.out = kListingCap, .whole_lines = true});
  return got ? utf8_lossy(got->out) : std::string();
}

}  // namespace orlim::sysmon

// The parsers of what outside programs print, on any text: the remote-desktop engine's
// info, the service and window listings, the GPU tool's tables, and the password rules.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "remote_desktop/remote_engine.hpp"
#include "remote_desktop/remote_password.hpp"
#include "system_monitor/gpu_sample.hpp"
#include "system_monitor/program_run.hpp"
#include "system_monitor/services.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)orlim::rd::parse_engine_info(text);
  (void)orlim::rd::password_acceptable(text);
  (void)orlim::sysmon::service_records(text);
  (void)orlim::sysmon::parse_window_owners(text);
  (void)orlim::sysmon::parse_nvidia_adapters(text);
  (void)orlim::sysmon::parse_nvidia_processes(text);
  return 0;
}

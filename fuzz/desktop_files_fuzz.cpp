// The readers of the user's desktop files on any contents: "user-dirs.dirs" through the
// file manager's places, an autostart entry through the startup list, and the key lookup
// they share.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "file_manager/fm_roots.hpp"
#include "system_monitor/startup_entries.hpp"

namespace {

const std::string& home() {
  static const std::string path = [] {
    std::string p = std::filesystem::temp_directory_path() / ("orlim-desktop-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p + "/.config/autostart");
    std::filesystem::create_directories(p + "/system-autostart");
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::ofstream(home() + "/.config/user-dirs.dirs", std::ios::binary | std::ios::trunc) << text;
  std::ofstream(home() + "/.config/autostart/entry.desktop", std::ios::binary | std::ios::trunc) << text;
  (void)orlim::fm::fm_roots(home(), home() + "/no-mounts");
  (void)orlim::sysmon::list_startup(home().c_str(), home() + "/system-autostart");
  for (const char* key : {"Name", "Exec", "Hidden", "X-GNOME-Autostart-enabled", "XDG_DESKTOP_DIR"})
    (void)orlim::sysmon::lookup_key_value(text, key);
  return 0;
}

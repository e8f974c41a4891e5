// The system monitor's readers of /proc on any file contents: the first byte picks the
// file, the rest is its text; the reader then reads a fixture tree holding it. The mount
// table also goes through the disk list and the file manager's drive list.
#include <sys/statvfs.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "file_manager/fm_roots.hpp"
#include "system_monitor/disk_list.hpp"
#include "system_monitor/process_list.hpp"
#include "system_monitor/system_reader.hpp"

namespace {

const char* const kFiles[] = {"stat", "meminfo", "cpuinfo", "mounts", "1/stat", "1/status", "1/cmdline", "1/io"};

const std::string& root() {
  static const std::string path = [] {
    std::string p = std::filesystem::temp_directory_path() / ("orlim-kernel-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p + "/proc/1");
    return p;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string file = kFiles[data[0] % (sizeof kFiles / sizeof kFiles[0])];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  for (const char* f : kFiles) std::ofstream(root() + "/proc/" + f, std::ios::trunc);
  std::ofstream(root() + "/proc/" + file, std::ios::binary | std::ios::trunc) << text;

  using namespace orlim::sysmon;
  (void)parse_cpuinfo(text);
  (void)parse_meminfo(text);
  (void)parse_passwd(text);
  (void)decode_mount_escapes(text);
  (void)orlim::fm::drives_from_mounts(text);

  SystemRoots roots{root() + "/proc", root() + "/sys", root() + "/dev", root() + "/etc"};
  SystemReader reader(roots);
  reader.refresh_all();
  StatvfsProbe probe([](const std::string&, struct statvfs* out) {
    *out = {};
    return 0;
  });
  (void)read_disk_list(roots, probe);
  return 0;
}

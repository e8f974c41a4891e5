// The mounted disks, as read once from /proc/mounts; only their free space is refreshed.
#pragma once

#include <sys/statvfs.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system_monitor/system_roots.hpp"

namespace orlim::sysmon {

struct DiskKind {
  enum Type { Hdd, Ssd, Unknown } type = Unknown;
  int64_t code = -1;  // the rotational flag's number for Unknown
  std::string text() const;
};

struct Disk {
  std::string source, mount, fs;  // raw bytes
  DiskKind kind;
  uint64_t total = 0, available = 0;
  bool removable = false;
};

using StatvfsFn = std::function<int(const std::string& path, struct statvfs* out)>;

// statvfs can hang for ever on a dead network or FUSE mount. Each call runs on its own
// thread, all of one batch at once, and is given up after the deadline; a mount whose
// call is still out is not asked again until that call returns.
class StatvfsProbe {
 public:
  explicit StatvfsProbe(StatvfsFn fn = nullptr,
                        std::chrono::milliseconds deadline = std::chrono::milliseconds(200));
  // Total and available bytes; none on failure, a timeout, or a call still out.
  using Space = std::optional<std::pair<uint64_t, uint64_t>>;
  Space query(const std::string& mount) const;
  // One answer per mount, within one deadline for the whole batch.
  std::vector<Space> query_all(const std::vector<std::string>& mounts) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::chrono::milliseconds deadline_;
};

// "\134", "\040", "\011" and "\012" decoded, as /proc/mounts writes them.
std::string decode_mount_escapes(std::string_view text);

std::vector<Disk> read_disk_list(const SystemRoots& roots, const StatvfsProbe& probe);
// A disk whose statvfs fails or times out keeps its old value.
void refresh_disks(std::vector<Disk>& disks, const StatvfsProbe& probe);

}  // namespace orlim::sysmon

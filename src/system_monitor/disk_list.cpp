/*
 * Turns the kernel's mount table into a list of disks with size, kind and a removable flag, and
 * can later renew just their available space. The mount lines are filtered first, then the kept
 * mount points are asked for their sizes as one batch, and the kind is looked up only for those
 * that answered. Call threads share ownership of the probe's state and of their batch, so a late
 * one still writes to live memory. The caller takes the batch mutex before the probe's, while a
 * call thread holds one at a time, so the two cannot deadlock.
 */
#include "system_monitor/disk_list.hpp"

#include <errno.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "base/numbers.hpp"
#include "base/text.hpp"
#include "base/threads.hpp"
#include "system_monitor/json_numbers.hpp"
#include "system_monitor/kernel_files.hpp"

namespace orlim::sysmon {
namespace {

bool left_out(std::string_view source, std::string_view mount, std::string_view fs) {
  static const std::set<std::string_view> kTypes = {
      "rootfs", "sysfs", "proc", "devtmpfs", "cgroup", "cgroup2", "pstore", "squashfs",
      "rpc_pipefs", "iso9660", "tmpfs", "cifs", "nfs", "nfs4"};
  if (kTypes.count(fs) != 0) return true;
  if (mount.starts_with("/sys") || mount.starts_with("/proc")) return true;
  // Mounts under /run are dropped except those under /run/media, where desktops mount removable
  // drives.
  if (mount.starts_with("/run") && !mount.starts_with("/run/media")) return true;
  return source.starts_with("sunrpc");
}

// A link under the device root resolved one step, lexically, and written back as the
// system's "/dev/..." name, so fixture trees resolve like the real one.
std::optional<std::string> resolve_dev_link(const SystemRoots& roots, const std::string& link_path) {
  const auto target = read_link(link_path);
  if (!target) return std::nullopt;
  namespace fs = std::filesystem;
  fs::path resolved = fs::path(*target).is_absolute() ? fs::path(*target)
                                                       : fs::path(link_path).parent_path() / *target;
  // The ".." parts are folded as text, without touching the disk. With roots.dev "/t/dev", the
  // link "/t/dev/mapper/vg-root" to "../dm-0" becomes "/t/dev/dm-0" here and "/dev/dm-0" below.
  std::string text = resolved.lexically_normal().string();
  if (text.starts_with(roots.dev + "/")) text = "/dev" + text.substr(roots.dev.size());
  return text;
}

// The by-id folder also has links for partitions, so the set can hold "/dev/sdb1" and match a
// mount's source directly.
std::set<std::string> usb_devices(const SystemRoots& roots) {
  std::set<std::string> out;
  const std::string dir = roots.dev + "/disk/by-id";
  for (const std::string& name : folder_names(dir)) {
    if (!name.starts_with("usb-")) continue;
    if (auto target = resolve_dev_link(roots, dir + "/" + name)) out.insert(std::move(*target));
  }
  return out;
}

DiskKind disk_kind(const SystemRoots& roots, const std::string& source) {
  DiskKind unknown;
  if (!source.starts_with("/dev/")) return unknown;
  // A plain device node is not a link, so nothing resolves below and the source's own name stays.
  std::string device = source;
  // /dev/mapper/x and /dev/disk/by-*/x are links to the kernel's own name.
  if (auto target = resolve_dev_link(roots, roots.dev + source.substr(4))) device = *target;
  const std::string name = device.substr(device.rfind('/') + 1);
  // With an empty name the check below would find the block folder itself and take it for a disk.
  if (name.empty()) return unknown;
  const std::string block = roots.sys + "/block";
  std::string queue = block + "/" + name + "/queue/rotational";
  if (::access((block + "/" + name).c_str(), F_OK) != 0) {
    // A partition: the disk whose folder holds a folder of the partition's name.
    queue.clear();
    // Searching the folders avoids cutting digits off the name, which would have to treat "sda1"
    // and "nvme0n1p2" differently.
    for (const std::string& disk : folder_names(block)) {
      if (::access((block + "/" + disk + "/" + name).c_str(), F_OK) == 0) {
        queue = block + "/" + disk + "/queue/rotational";
        break;
      }
    }
    if (queue.empty()) return unknown;
  }
  const auto flag = read_kernel_file(queue);
  const auto n = flag ? parse_i64_digits(trim_ws(*flag)) : std::nullopt;
  if (!n) return unknown;
  if (*n == 1) return {DiskKind::Hdd, 1};
  if (*n == 0) return {DiskKind::Ssd, 0};
  // A flag other than 0 or 1 keeps its number, while a missing or unreadable one leaves the
  // default code of -1.
  return {DiskKind::Unknown, *n};
}

}  // namespace

std::string DiskKind::text() const {
  switch (type) {
    case Hdd: return "HDD";
    case Ssd: return "SSD";
    case Unknown: break;
  }
  return "Unknown(" + std::to_string(code) + ")";
}

struct StatvfsProbe::Shared {
  // Set once in the constructor and then called without the mutex, from several threads at a time,
  // so it must stand concurrent calls.
  StatvfsFn fn;
  std::mutex mutex;
  std::set<std::string> out;  // mounts whose call has not returned yet
};

StatvfsProbe::StatvfsProbe(StatvfsFn fn, std::chrono::milliseconds deadline)
    : shared_(std::make_shared<Shared>()), deadline_(deadline) {
  // An empty function, the default, selects the real statvfs.
  shared_->fn = fn ? std::move(fn) : [](const std::string& path, struct statvfs* out) {
    return ::statvfs(path.c_str(), out);
  };
}

StatvfsProbe::Space StatvfsProbe::query(const std::string& mount) const { return query_all({mount})[0]; }

std::vector<StatvfsProbe::Space> StatvfsProbe::query_all(const std::vector<std::string>& mounts) const {
  struct Batch {
    std::mutex mutex;
    std::condition_variable done_cv;
    size_t pending = 0;
    std::vector<Space> answers;
  };
  auto batch = std::make_shared<Batch>();
  // Sized up front with empty answers, so a mount that fails, is skipped or comes too late needs
  // no handling of its own.
  batch->answers.resize(mounts.size());
  // Stacked mounts share a mount point: one call answers every line of it.
  std::map<std::string, std::vector<size_t>> lines_of;
  for (size_t i = 0; i < mounts.size(); ++i) lines_of[mounts[i]].push_back(i);
  // Held until the wait below. A quick call therefore cannot lower pending before this thread has
  // raised it, which would wrap the unsigned count.
  std::unique_lock lock(batch->mutex);
  for (const auto& point : lines_of) {
    const std::string& mount = point.first;
    const std::vector<size_t>& lines = point.second;
    {
      std::lock_guard out_lock(shared_->mutex);
      if (!shared_->out.insert(mount).second) continue;  // still out from an earlier batch
    }
    // The captures are copies because the thread may run on after query_all has returned and its
    // locals are gone.
    auto started = start_detached_thread([shared = shared_, batch, mount, lines] {
      struct statvfs st {};
      int rc;
      do {
        rc = shared->fn(mount, &st);
      } while (rc != 0 && errno == EINTR);
      {
        // The mount is released before the batch is told. In the reverse order, a caller could
        // return, ask again at once and still find the mount out.
        std::lock_guard out_lock(shared->mutex);
        shared->out.erase(mount);
      }
      std::lock_guard batch_lock(batch->mutex);
      if (rc == 0) {
        // Block counts are in units of f_frsize; f_bsize stands in where a file system leaves that
        // at zero.
        const uint64_t block = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
        for (size_t i : lines) {
          batch->answers[i] = std::pair{saturating_mul(block, st.f_blocks), saturating_mul(block, st.f_bavail)};
        }
      }
      --batch->pending;
      batch->done_cv.notify_all();
    });
    if (started) {
      ++batch->pending;
    } else {
      // Without a thread the mount answers no sizes, as one that did not answer in time.
      std::lock_guard out_lock(shared_->mutex);
      shared_->out.erase(mount);
    }
  }
  // The wait gives up the mutex so that calls can report, and returns at once if nothing is
  // pending. It holds the mutex again afterwards, so the copy of the answers cannot race with a
  // late call.
  batch->done_cv.wait_for(lock, deadline_, [&] { return batch->pending == 0; });
  // Calls still out may answer later into the batch; what is copied now is what came in time.
  return batch->answers;
}

std::string decode_mount_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A code needs three characters after the backslash. For "\040" a space is written, i moves by
    // 3 and the loop steps past the last digit. Output is not scanned again, so "\134040" gives
    // the text "\040".
    if (text[i] == '\\' && i + 4 <= text.size()) {
      const std::string_view code = text.substr(i + 1, 3);
      const char* decoded = code == "134" ? "\\" : code == "040" ? " " : code == "011" ? "\t" : code == "012" ? "\n" : nullptr;
      if (decoded != nullptr) {
        out += decoded;
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::vector<Disk> read_disk_list(const SystemRoots& roots, const StatvfsProbe& probe) {
  std::vector<Disk> disks;
  const auto mounts = read_kernel_file(roots.proc + "/mounts");
  if (!mounts) return disks;
  std::vector<Disk> candidates;
  std::vector<std::string> points;
  for (std::string_view line : split_lines(*mounts)) {
    const auto f = split_ws(line);
    if (f.size() < 3) continue;
    Disk disk;
    disk.source = std::string(f[0]);
    disk.mount = decode_mount_escapes(f[1]);
    disk.fs = std::string(f[2]);
    // Filtering comes before the probe, so a network mount of a listed type costs no thread and no
    // wait.
    if (left_out(disk.source, disk.mount, disk.fs)) continue;
    // points and candidates grow together, so index i in the answers belongs to candidate i.
    points.push_back(disk.mount);
    candidates.push_back(std::move(disk));
  }
  const auto spaces = probe.query_all(points);
  const auto usb = usb_devices(roots);
  for (size_t i = 0; i < candidates.size(); ++i) {
    // A mount without an answer now is absent from the list for good, as refresh_disks only walks
    // the entries it is given.
    if (!spaces[i] || spaces[i]->first == 0) continue;
    Disk& disk = candidates[i];
    disk.total = spaces[i]->first;
    disk.available = spaces[i]->second;
    disk.removable = usb.count(disk.source) != 0;
    disk.kind = disk_kind(roots, disk.source);
    disks.push_back(std::move(disk));
  }
  return disks;
}

void refresh_disks(std::vector<Disk>& disks, const StatvfsProbe& probe) {
  std::vector<std::string> points;
  for (const Disk& disk : disks) points.push_back(disk.mount);
  const auto spaces = probe.query_all(points);
  for (size_t i = 0; i < disks.size(); ++i) {
    if (spaces[i]) disks[i].available = spaces[i]->second;
  }
}

}  // namespace orlim::sysmon

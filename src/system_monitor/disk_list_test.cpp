#include "system_monitor/disk_list.hpp"

#include <errno.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "testing/file_tree.hpp"
#include "testing/files.hpp"

namespace orlim::sysmon {
namespace {

using orlim::testing::FileTree;

// statvfs answers by mount point: total blocks, available blocks (block size 4096); a
// missing mount point fails with ENOENT.
StatvfsFn fake_statvfs(std::map<std::string, std::pair<uint64_t, uint64_t>> sizes) {
  // The function owns its map and only reads it, so the probe's threads can look up sizes at the
  // same time.
  return [sizes = std::move(sizes)](const std::string& path, struct statvfs* out) {
    const auto it = sizes.find(path);
    if (it == sizes.end()) {
      // Any error but EINTR will do here; the probe would repeat that one without end.
      errno = ENOENT;
      return -1;
    }
    *out = {};
    out->f_bsize = out->f_frsize = 4096;
    out->f_blocks = it->second.first;
    out->f_bavail = it->second.second;
    return 0;
  };
}

TEST(MountEscapes, Decoded) {
  struct Row {
    const char* in;
    const char* out;
  };
  // The third row has a code outside the four that are decoded, and the fourth has only two digits
  // after the backslash; both must come through unchanged.
  const Row rows[] = {
      {"/media/My\\040Disk", "/media/My Disk"},
      {"/a\\011b\\012c\\134d", "/a\tb\nc\\d"},
      {"/odd\\041", "/odd\\041"},
      {"/end\\04", "/end\\04"},
      {"/plain", "/plain"},
  };
  for (const auto& r : rows) EXPECT_EQ(decode_mount_escapes(r.in), r.out) << r.in;
}

TEST(DiskList, WhichMountsAreKept) {
  FileTree t;
  // Several lines fail on one rule alone: sunrpcx by its source's prefix, /sysroot because the
  // "/sys" test is a plain prefix, and /run/user by not being under /run/media. The last line has
  // two fields where three are needed.
  t.write("proc/mounts",
          "/dev/sda2 / ext4 rw 0 0\n"
          "tmpfs /tmp tmpfs rw 0 0\n"
          "//srv/share /mnt/share cifs rw 0 0\n"
          "srv:/export /mnt/nfs nfs rw 0 0\n"
          "srv:/export4 /mnt/nfs4 nfs4 rw 0 0\n"
          "/dev/sdb1 /run/media/u/STICK vfat rw 0 0\n"
          "/dev/sdc1 /run/user/1000/doc fuse rw 0 0\n"
          "sunrpc /var/lib/nfs/rpc_pipefs rpc_pipefs rw 0 0\n"
          "sunrpcx /mnt/odd ext4 rw 0 0\n"
          "/dev/sda3 /sysroot ext4 rw 0 0\n"
          "proc /proc proc rw 0 0\n"
          "/dev/sda4 /media/My\\040Disk ext4 rw 0 0\n"
          "/dev/sda5 /broken ext4 rw 0 0\n"
          "/dev/sda6 /empty ext4 rw 0 0\n"
          "short line\n");
  // /tmp, /mnt/odd and /sysroot have sizes here, so only the filter can explain their absence from
  // the result.
  const StatvfsProbe probe(fake_statvfs({{"/", {1000, 250}},
                                         {"/tmp", {10, 10}},
                                         {"/run/media/u/STICK", {20, 5}},
                                         {"/media/My Disk", {30, 3}},
                                         {"/mnt/odd", {1, 1}},
                                         {"/sysroot", {1, 1}},
                                         {"/empty", {0, 0}}}));
  const auto disks = read_disk_list(roots_under(t.root()), probe);
  std::vector<std::string> mounts;
  for (const auto& d : disks) mounts.push_back(d.mount);
  // /broken fails statvfs and /empty has no size: both are left out.
  EXPECT_EQ(mounts, (std::vector<std::string>{"/", "/run/media/u/STICK", "/media/My Disk"}));
  // Stops the test before disks[0] is read from an empty list.
  ASSERT_FALSE(disks.empty());
  EXPECT_EQ(disks[0].source, "/dev/sda2");
  EXPECT_EQ(disks[0].fs, "ext4");
  EXPECT_EQ(disks[0].total, 1000u * 4096);
  EXPECT_EQ(disks[0].available, 250u * 4096);
}

TEST(DiskList, StackedMountsAreEachTheirOwnEntry) {
  FileTree t;
  // An automount point with the file system it mounts on top, as systemd leaves them.
  t.write("proc/mounts",
          "systemd-1 /boot/efi autofs rw 0 0\n"
          "/dev/sda1 /boot/efi vfat rw 0 0\n"
          "/dev/sda2 / ext4 rw 0 0\n");
  std::map<std::string, int> calls;
  std::mutex calls_mutex;
  auto sizes = std::make_shared<std::pair<uint64_t, uint64_t>>(100, 40);
  const StatvfsProbe probe([&, sizes](const std::string& path, struct statvfs* out) {
    {
      std::lock_guard lock(calls_mutex);
      ++calls[path];
    }
    *out = {};
    out->f_frsize = 4096;
    out->f_blocks = sizes->first;
    out->f_bavail = sizes->second;
    return 0;
  });
  auto disks = read_disk_list(roots_under(t.root()), probe);
  std::vector<std::string> lines;
  for (const auto& d : disks) lines.push_back(d.source + " " + d.mount + " " + d.fs + " " + std::to_string(d.available));
  // 40 available blocks of 4096 bytes make 163840, and both lines of /boot/efi carry it.
  EXPECT_EQ(lines, (std::vector<std::string>{"systemd-1 /boot/efi autofs 163840", "/dev/sda1 /boot/efi vfat 163840",
                                             "/dev/sda2 / ext4 163840"}));
  // If each line made its own call, the second could find the mount still out and end up without
  // sizes.
  EXPECT_EQ(calls["/boot/efi"], 1) << "one call for the mount point";

  sizes->second = 10;
  refresh_disks(disks, probe);
  ASSERT_EQ(disks.size(), 3u);
  EXPECT_EQ(disks[0].available, 40960u);
  EXPECT_EQ(disks[1].available, 40960u) << "the second line is refreshed too";
}

TEST(DiskList, KindAndRemovable) {
  FileTree t;
  // Each line takes another route to its kind: partitions of sda, nvme0n1 and sdb, a mapper link
  // to dm-0, a device with no block folder, and a source outside /dev.
  t.write("proc/mounts",
          "/dev/sda1 /a ext4 rw 0 0\n"
          "/dev/nvme0n1p2 /b ext4 rw 0 0\n"
          "/dev/sdb1 /c vfat rw 0 0\n"
          "/dev/mapper/vg-root /d ext4 rw 0 0\n"
          "/dev/sdz9 /e ext4 rw 0 0\n"
          "overlay /f overlay rw 0 0\n");
  t.write("sys/block/sda/queue/rotational", "1\n");
  t.mkdir("sys/block/sda/sda1");
  t.write("sys/block/nvme0n1/queue/rotational", "0\n");
  t.mkdir("sys/block/nvme0n1/nvme0n1p2");
  // Neither 0 nor 1, so the number itself must show up in the kind's text.
  t.write("sys/block/sdb/queue/rotational", "2\n");
  t.mkdir("sys/block/sdb/sdb1");
  t.write("sys/block/dm-0/queue/rotational", "0\n");
  t.link("dev/mapper/vg-root", "../dm-0");
  // Resolves to /dev/sdb1, which marks /c as removable. The ata- link below resolves just as well
  // but must not mark /a.
  t.link("dev/disk/by-id/usb-Stick_123-0:0-part1", "../../sdb1");
  t.link("dev/disk/by-id/ata-Disk_456-part1", "../../sda1");
  const StatvfsProbe probe(fake_statvfs(
      {{"/a", {1, 1}}, {"/b", {1, 1}}, {"/c", {1, 1}}, {"/d", {1, 1}}, {"/e", {1, 1}}, {"/f", {1, 1}}}));
  const auto disks = read_disk_list(roots_under(t.root()), probe);
  ASSERT_EQ(disks.size(), 6u);
  // In mount order. "Unknown(2)" is a flag that was read, "Unknown(-1)" a disk for which none was
  // found.
  const struct {
    const char* kind;
    bool removable;
  } want[] = {{"HDD", false}, {"SSD", false}, {"Unknown(2)", true},
              {"SSD", false}, {"Unknown(-1)", false}, {"Unknown(-1)", false}};
  for (size_t i = 0; i < disks.size(); ++i) {
    EXPECT_EQ(disks[i].kind.text(), want[i].kind) << disks[i].mount;
    EXPECT_EQ(disks[i].removable, want[i].removable) << disks[i].mount;
  }
}

TEST(DiskList, RefreshKeepsTheOldValueWhenStatvfsFails) {
  FileTree t;
  t.write("proc/mounts", "/dev/sda1 /a ext4 rw 0 0\n/dev/sda2 /b ext4 rw 0 0\n");
  auto sizes = std::make_shared<std::map<std::string, std::pair<uint64_t, uint64_t>>>(
      std::map<std::string, std::pair<uint64_t, uint64_t>>{{"/a", {100, 50}}, {"/b", {100, 60}}});
  // The fake is rebuilt from the shared map at each call, so edits to the map show at the next
  // refresh.
  const StatvfsProbe probe([sizes](const std::string& p, struct statvfs* out) { return fake_statvfs(*sizes)(p, out); });
  auto disks = read_disk_list(roots_under(t.root()), probe);
  ASSERT_EQ(disks.size(), 2u);
  (*sizes)["/a"] = {100, 10};
  // /b now fails with ENOENT, so its 60 blocks from the first read must remain.
  sizes->erase("/b");
  refresh_disks(disks, probe);
  EXPECT_EQ(disks[0].available, 10u * 4096);
  EXPECT_EQ(disks[1].available, 60u * 4096);
  EXPECT_EQ(disks[1].total, 100u * 4096);
}

TEST(StatvfsProbe, RepeatsAnInterruptedCall) {
  std::atomic<int> calls{0};
  const StatvfsProbe probe([&](const std::string&, struct statvfs* out) {
    // The first two calls are interrupted and the third succeeds, hence the count of 3 at the end.
    if (calls++ < 2) {
      errno = EINTR;
      return -1;
    }
    *out = {};
    out->f_frsize = 512;
    out->f_blocks = 8;
    // Multiplied by the 512-byte block this overflows 64 bits, while the total stays at 8 * 512 =
    // 4096.
    out->f_bavail = UINT64_MAX / 2;
    return 0;
  });
  const auto got = probe.query("/x");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first, 4096u);
  EXPECT_EQ(got->second, UINT64_MAX) << "saturates";
  EXPECT_EQ(calls.load(), 3);
}

TEST(StatvfsProbe, AHungMountIsLeftOutAndNotAskedAgainUntilItReturns) {
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  auto hung_calls = std::make_shared<std::atomic<int>>(0);
  const StatvfsProbe probe(
      [gate, hung_calls](const std::string& path, struct statvfs* out) {
        *out = {};
        out->f_frsize = 1;
        out->f_blocks = 10;
        if (path == "/dead") {
          ++*hung_calls;
          std::unique_lock lock(gate->m);
          gate->cv.wait(lock, [&] { return gate->open; });
        }
        return 0;
      },
      std::chrono::milliseconds(30));
  FileTree t;
  t.write("proc/mounts", "srv:/x /dead fuse.sshfs rw 0 0\n/dev/sda1 /ok ext4 rw 0 0\n");
  const auto disks = read_disk_list(roots_under(t.root()), probe);
  // /ok is reported although /dead is blocked, since one hung call must not cost the other mounts
  // their answers.
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0].mount, "/ok");
  // Returns without waiting for the deadline: the mount is still marked as out, so nothing is
  // pending.
  EXPECT_FALSE(probe.query("/dead"));
  EXPECT_EQ(hung_calls->load(), 1) << "a call still out is not repeated";
  {
    std::lock_guard lock(gate->m);
    // The flag stays set, so later calls for /dead pass the gate without another notify.
    gate->open = true;
  }
  gate->cv.notify_all();
  // Once the first call has returned the mount is asked again.
  EXPECT_TRUE(orlim::testing::wait_until([&] { return probe.query("/dead").has_value(); }, 5000));
  // A lower bound, because a new call that misses the 30 ms deadline may be followed by one more.
  EXPECT_GE(hung_calls->load(), 2);
}

}  // namespace
}  // namespace orlim::sysmon

/*
 * Checks the process list from its parts up to the whole. The passwd and record tests use
 * hand-made values, the fixture tests run list_processes on a fake proc tree with clocks they
 * control, and the last two read the real machine. CPU shares and byte deltas need two samples, so
 * those fixture tests build the state first, then advance the clock and rewrite the files before
 * listing.
 */
#include "system_monitor/process_list.hpp"

#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "system_monitor/kernel_files.hpp"
#include "system_monitor/system_reader.hpp"
#include "testing/file_tree.hpp"

namespace orlim::sysmon {
namespace {

using nlohmann::json;
using orlim::testing::FileTree;

// /proc/<pid>/stat with the fields the reader uses; the rest zero.
std::string stat_line(uint32_t pid, const std::string& name, char state, uint32_t ppid, uint64_t utime,
                      uint64_t stime, uint64_t start_ticks, uint64_t vsize, uint64_t rss_pages) {
  // The zeros hold places: utime and stime must land in fields 14 and 15, the start time in 22,
  // the virtual size in bytes in 23 and the resident pages in 24.
  return std::to_string(pid) + " (" + name + ") " + state + " " + std::to_string(ppid) +
         " 0 0 0 -1 0 0 0 0 0 " + std::to_string(utime) + " " + std::to_string(stime) + " 0 0 20 0 1 0 " +
         std::to_string(start_ticks) + " " + std::to_string(vsize) + " " + std::to_string(rss_pages) + " 0 0\n";
}

TEST(Passwd, EntriesAndTheirFilter) {
  // Four entries survive: root, plus, dup and max. The others fail on a sign without digits, a
  // negative uid, a uid one past the 32-bit range, a gid that is no number, and a missing fourth
  // field. The max line has exactly four fields, the fewest accepted.
  const auto users = parse_passwd(
      "root:x:0:0:root:/root:/bin/bash\r\n"
      "plus:x:+1000:+1000::/home/plus:/bin/sh\n"
      "dup:x:+1000:1000::/:/bin/sh\n"
      "lone:x:+:0::/:/bin/sh\n"
      "neg:x:-1:0::/:/bin/sh\n"
      "big:x:4294967296:0::/:/bin/sh\n"
      "badgid:x:7:g::/:/bin/sh\n"
      "short:x:8\n"
      "max:x:4294967295:0\n");
  ASSERT_EQ(users.size(), 4u);
  EXPECT_EQ(users[0].name, "root");
  EXPECT_EQ(users[1].name, "plus");
  EXPECT_EQ(users[1].uid, 1000u);
  EXPECT_EQ(user_name(users, 1000), "plus") << "first matching entry";
  EXPECT_EQ(user_name(users, 4294967295u), "max");
  EXPECT_EQ(user_name(users, 7), std::nullopt);
  EXPECT_EQ(user_name(users, std::nullopt), std::nullopt);
}

TEST(ProcessRecord, NameStatusAndNulls) {
  struct Row {
    const char* what;
    std::string kernel_name;
    std::optional<std::string> exe;
    char state;
    const char* name;
    const char* status;
  };
  // The first two names are exactly 15 bytes, the length at which the executable is consulted. The
  // kworker name is longer but has no executable to take a name from, so it stays as it is.
  const Row rows[] = {
      {"15-byte name cut from a longer file name", "gnome-shell-cal", "/usr/libexec/gnome-shell-calendar-server", 'S',
       "gnome-shell-calendar-server", "sleeping"},
      {"15-byte name, other file name", "abcdefghijklmno", "/usr/bin/other", 'R', "abcdefghijklmno", "running"},
      {"short name keeps its own", "bash", "/usr/bin/bash-static", 'T', "bash", "stopped"},
      {"no executable", "kworker/0:1-events", std::nullopt, 'I', "kworker/0:1-events", "sleeping"},
      {"zombie", "z", std::nullopt, 'Z', "z", "zombie"},
      {"traced", "t", std::nullopt, 't', "t", "other"},
      {"disk sleep", "d", std::nullopt, 'D', "d", "other"},
      {"dead", "x", std::nullopt, 'X', "x", "dead"},
      {"parked", "p", std::nullopt, 'P', "p", "other"},
  };
  for (const auto& r : rows) {
    ProcessEntry p;
    p.pid = 42;
    p.name = r.kernel_name;
    p.exe = r.exe;
    p.state = r.state;
    const json rec = process_record(p, 1.0f, {}, 0);
    EXPECT_EQ(rec["name"], r.name) << r.what;
    EXPECT_EQ(rec["status"], r.status) << r.what;
    EXPECT_EQ(rec["exe"], r.exe ? json(*r.exe) : json(nullptr)) << r.what;
    EXPECT_EQ(rec["ppid"], nullptr) << r.what;
    EXPECT_EQ(rec["user"], nullptr) << r.what;
    EXPECT_EQ(rec["cmd"], "") << r.what;
  }
}

TEST(ProcessRecord, CommandLineAndCpuShare) {
  struct Row {
    std::string cmdline;
    const char* cmd;
  };
  // The lengths are explicit because a string built from a bare literal would end at its first
  // NUL. The "sleep" literal is split in two since "\0300" in one piece would be read as the octal
  // escape \030 followed by a 0.
  const Row rows[] = {
      {std::string("sleep\0" "300\0", 10), "sleep 300"},
      {std::string("sshd: user [priv]"), "sshd: user [priv]"},
      {std::string("a\0\0b\0", 5), "a  b"},
      {std::string("bad\xff\0", 5), "bad\uFFFD"},
      {std::string(), ""},
  };
  for (const auto& r : rows) {
    ProcessEntry p;
    p.cmdline = r.cmdline;
    EXPECT_EQ(process_record(p, 1.0f, {}, 0)["cmd"], r.cmd);
  }
  ProcessEntry p;
  p.cpu = 100.0f;
  // The expected value is divided as float and then widened, as the record does it; a division in
  // double would differ in the last digits and fail the exact comparison.
  EXPECT_EQ(process_record(p, 3.0f, {}, 0)["cpu"], static_cast<double>(100.0f / 3.0f));
  // JSON has no infinity, so the record must hold null.
  p.cpu = std::numeric_limits<float>::infinity();
  EXPECT_EQ(process_record(p, 1.0f, {}, 0)["cpu"], nullptr);
}

class ProcessTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cpu0 and cpu1 lines make this a two-CPU machine, and btime is the boot time to which
    // start ticks are added.
    tree.write("proc/stat", "cpu 0 0 0 0\ncpu0 0 0 0 0\ncpu1 0 0 0 0\nbtime 1700000000\n");
    tree.write("etc/passwd", "root:x:0:0::/:/bin/sh\nann:x:1000:1000::/home/ann:/bin/sh\n");
  }
  std::unique_ptr<SysmonState> build() {
    // The lambdas copy the shared pointers, not the times, so moving *mono or *wall in a test
    // changes what an already built state reads.
    Clocks c{.mono = [n = mono] { return *n; }, .wall = [w = wall] { return *w; }};
    return std::make_unique<SysmonState>(roots_under(tree.root()), c, StatvfsProbe([](const std::string&, struct statvfs*) { return -1; }));
  }
  // Gives null when no record has the pid.
  json find(const json& list, uint32_t pid) {
    for (const auto& p : list["processes"]) {
      if (p["pid"] == pid) return p;
    }
    return nullptr;
  }
  FileTree tree;
  std::shared_ptr<std::chrono::steady_clock::time_point> mono =
      std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::hours(10));
  std::shared_ptr<std::chrono::system_clock::time_point> wall =
      std::make_shared<std::chrono::system_clock::time_point>(std::chrono::seconds(1700000500));
};

TEST_F(ProcessTableTest, RecordsFromTheTable) {
  const long hz = ::sysconf(_SC_CLK_TCK);
  const long page = ::sysconf(_SC_PAGESIZE);
  tree.write("proc/1/stat", stat_line(1, "init", 'S', 0, 0, 0, 0, 1000, 2));
  tree.write("proc/1/status", "Name:\tinit\nUid:\t0\t0\t0\t0\n");
  // Started 100 seconds after boot, so the start is 1700000100; the wall clock stands at
  // 1700000500, which makes the run time 400.
  tree.write("proc/300/stat", stat_line(300, "my (odd) name", 'R', 1, 10, 0, static_cast<uint64_t>(100 * hz), 5000, 3));
  tree.write("proc/300/status", "Name:\tx\nUid:\t1000\t1000\t1000\t1000\n");
  tree.write("proc/300/cmdline", std::string("/bin/tool\0--flag\0", 17));
  tree.write("proc/300/io", "rchar: 1\nread_bytes: 4096\nwrite_bytes: 100\n");
  // The stat line's resident count (3) is the kernel's estimate; statm holds the count.
  tree.write("proc/300/statm", "5000 2 1 1 0 1 0\n");
  tree.link("proc/300/exe", "/bin/tool");
  tree.write("proc/301/stat", stat_line(301, "nobody", 'S', 300, 0, 0, 0, 0, 0));
  tree.write("proc/301/status", "Uid:\t4242\t4242\t4242\t4242\n");
  // A folder whose name is no number must not become a record; the count of 3 below depends on it.
  tree.write("proc/self/stat", "not a process\n");
  auto state = build();

  // One second later: 50 more ticks on one process of a two-CPU machine.
  *mono += std::chrono::seconds(1);
  // Half a second's worth of ticks within one second is 50 percent of one CPU, reported as 25 on
  // two.
  tree.write("proc/300/stat", stat_line(300, "my (odd) name", 'R', 1, 10 + hz / 2, 0, static_cast<uint64_t>(100 * hz), 5000, 3));
  // Bytes read grow from 4096 to 5096, a delta of 1000, while bytes written fall from 100 to 50.
  tree.write("proc/300/io", "read_bytes: 5096\nwrite_bytes: 50\n");
  const auto got = list_processes(*state, 777);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ((*got)["self"], 777);
  EXPECT_EQ((*got)["processes"].size(), 3u);
  const json p = find(*got, 300);
  EXPECT_EQ(p["name"], "my (odd) name");
  EXPECT_EQ(p["ppid"], 1);
  EXPECT_EQ(p["user"], "ann");
  EXPECT_EQ(p["exe"], "/bin/tool");
  EXPECT_EQ(p["cmd"], "/bin/tool --flag");
  EXPECT_EQ(p["start"], 1700000100);
  EXPECT_EQ(p["run"], 400);
  EXPECT_EQ(p["mem"], 2 * page) << "from statm";
  EXPECT_EQ(find(*got, 1)["mem"], 2 * page) << "no statm: the stat line's count";
  EXPECT_EQ(p["vmem"], 5000);
  EXPECT_EQ(p["read"], 1000);
  EXPECT_EQ(p["written"], 0) << "a counter that went back gives 0";
  EXPECT_NEAR(p["cpu"].get<double>(), 25.0, 0.01) << "half of one CPU of two";
  EXPECT_EQ(find(*got, 1)["ppid"], nullptr);
  EXPECT_EQ(find(*got, 1)["user"], "root");
  EXPECT_EQ(find(*got, 301)["user"], nullptr) << "uid missing from passwd";

  // The file is read on each listing, so its removal already shows in the next one, without a new
  // state.
  tree.remove("etc/passwd");
  EXPECT_EQ(find(*list_processes(*state, 777), 300)["user"], nullptr);
}

TEST_F(ProcessTableTest, AReusedPidInheritsNothing) {
  tree.write("proc/300/stat", stat_line(300, "old", 'S', 1, 100, 0, 500, 0, 0));
  tree.write("proc/300/io", "read_bytes: 1000\nwrite_bytes: 1000\n");
  tree.write("proc/300/cmdline", std::string("old\0", 4));
  tree.link("proc/300/exe", "/bin/old");
  auto state = build();
  *mono += std::chrono::seconds(1);
  // The pid is the same but the start tick moves from 500 to 900, which marks a different process.
  // Compared with the old sample, it would wrongly show 50 ticks of CPU and 4000 bytes read and
  // written; the path and command line must be fresh as well.
  tree.write("proc/300/stat", stat_line(300, "new", 'S', 1, 150, 0, 900, 0, 0));
  tree.write("proc/300/io", "read_bytes: 5000\nwrite_bytes: 5000\n");
  tree.write("proc/300/cmdline", std::string("new\0", 4));
  tree.link("proc/300/exe", "/bin/new");
  const json p = find(*list_processes(*state, 1), 300);
  EXPECT_EQ(p["cpu"], 0.0);
  EXPECT_EQ(p["read"], 0);
  EXPECT_EQ(p["written"], 0);
  EXPECT_EQ(p["exe"], "/bin/new");
  EXPECT_EQ(p["cmd"], "new");
}

TEST_F(ProcessTableTest, NoCpuListDividesByOne) {
  // With no cpu lines the reader's CPU list is empty, and a full second of ticks within one second
  // must come out as 100, undivided.
  tree.write("proc/stat", "btime 1\n");
  tree.write("proc/9/stat", stat_line(9, "busy", 'R', 1, 0, 0, 1, 0, 0));
  auto state = build();
  *mono += std::chrono::seconds(1);
  tree.write("proc/9/stat", stat_line(9, "busy", 'R', 1, static_cast<uint64_t>(::sysconf(_SC_CLK_TCK)), 0, 1, 0, 0));
  EXPECT_NEAR(find(*list_processes(*state, 1), 9)["cpu"].get<double>(), 100.0, 0.01);
}

TEST(ProcessListOnThisMachine, HoldsTheShellItself) {
  SysmonState state;
  const auto got = list_processes(state, ::getpid());
  ASSERT_TRUE(got.ok());
  bool found = false;
  for (const auto& p : (*got)["processes"]) {
    // Ties the record to the 14 keys its header promises, also for processes with absent values,
    // which appear as null and are not dropped.
    EXPECT_EQ(p.size(), 14u);
    if (p["pid"] == ::getpid()) found = true;
  }
  EXPECT_TRUE(found);
}

TEST(ProcessTableOnThisMachine, OwnResidentSizeIsStatms) {
  SystemReader reader(SystemRoots{}, Clocks{});
  // Later refreshes reuse what the first ones took, so the process holds still meanwhile.
  for (int i = 0; i < 3; ++i) reader.refresh_processes();
  const std::string statm_text = read_kernel_file("/proc/self/statm").value_or("");
  const auto statm = split_ws(statm_text);
  ASSERT_GE(statm.size(), 2u);
  // The second statm field counts pages, whereas the table's rss is in bytes.
  const int64_t resident = std::stoll(std::string(statm[1])) * ::sysconf(_SC_PAGESIZE);
  const auto own = reader.processes().find(static_cast<uint32_t>(::getpid()));
  ASSERT_NE(own, reader.processes().end());
  // The resident size can shift a little between the last refresh and the read of statm, so a gap
  // of up to 64 KiB is accepted.
  EXPECT_LE(std::llabs(static_cast<int64_t>(own->second.rss) - resident), 64 * 1024)
      << own->second.rss << " against " << resident;
}

}  // namespace
}  // namespace orlim::sysmon

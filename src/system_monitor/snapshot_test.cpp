#include "system_monitor/snapshot.hpp"

#include <clocale>
#include <memory>

#include <gtest/gtest.h>

#include "base/process.hpp"
#include "testing/file_tree.hpp"

namespace orlim::sysmon {
namespace {

using nlohmann::json;
using orlim::testing::FileTree;
using std::chrono::milliseconds;

struct FakeClock {
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::hours(1000));
  Clocks clocks() const {
    return {.mono = [n = now] { return *n; }, .wall = [] { return std::chrono::system_clock::now(); }};
  }
  void advance(std::chrono::nanoseconds d) const { *now += d; }
};

StatvfsProbe no_disks() {
  return StatvfsProbe([](const std::string&, struct statvfs*) { return -1; });
}

class SnapshotTest : public ::testing::Test {
 protected:
  std::unique_ptr<SysmonState> build() {
    return std::make_unique<SysmonState>(roots_under(tree.root()), clock.clocks(), no_disks());
  }
  json snap(SysmonState& s) {
    auto r = take_snapshot(s);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : json();
  }
  void counters(const std::string& name, uint64_t rx, uint64_t tx) {
    tree.write("sys/class/net/" + name + "/statistics/rx_bytes", std::to_string(rx) + "\n");
    tree.write("sys/class/net/" + name + "/statistics/tx_bytes", std::to_string(tx) + "\n");
  }
  FileTree tree;
  FakeClock clock;
};

json network(const json& snapshot, const std::string& name) {
  for (const auto& n : snapshot["networks"]) {
    if (n["name"] == name) return n;
  }
  return nullptr;
}

TEST_F(SnapshotTest, EmptyTreeAnswersTheEightKeysWithFallbacks) {
  auto state = build();
  const json s = snap(*state);
  std::vector<std::string> keys;
  for (const auto& [k, v] : s.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"cpu", "disks", "load", "memory", "networks", "os", "processes", "temps"}));
  EXPECT_EQ(s["load"], json::parse("[0.0,0.0,0.0]"));
  EXPECT_EQ(s["temps"], json::array());
  EXPECT_EQ(s["cpu"]["brand"], "");
  EXPECT_EQ(s["cpu"]["physical"], nullptr) << "no /proc/cpuinfo";
  EXPECT_EQ(s["cpu"]["logical"], 0);
  EXPECT_EQ(s["cpu"]["mhz"], 0);
  EXPECT_EQ(s["os"]["name"], nullptr);
  EXPECT_EQ(s["os"]["version"], nullptr);
  EXPECT_EQ(s["os"]["long"], "Linux  ");
  EXPECT_EQ(s["os"]["uptime"], 0);
  EXPECT_EQ(s["os"]["boot"], 0);
  EXPECT_EQ(s["processes"], 0);
  EXPECT_EQ(s["memory"]["used"], 0);
}

TEST_F(SnapshotTest, RatesOverTheIntervalSinceTheLastSnapshot) {
  counters("eth0", 1000, 5000);
  auto state = build();
  // The first call measures from construction; 1 ms or less counts as 1 ms.
  clock.advance(std::chrono::microseconds(300));
  counters("eth0", 1700, 5009);
  json n = network(snap(*state), "eth0");
  EXPECT_EQ(n["rx_per_s"], 700000);
  EXPECT_EQ(n["tx_per_s"], 9000);
  EXPECT_EQ(n["rx_total"], 1700);
  EXPECT_EQ(n["tx_total"], 5009);

  clock.advance(milliseconds(2500));
  counters("eth0", 2700, 4000);  // sent counter went back, e.g. a re-created interface
  n = network(snap(*state), "eth0");
  EXPECT_EQ(n["rx_per_s"], 400);
  EXPECT_EQ(n["tx_per_s"], 0);

  clock.advance(std::chrono::nanoseconds(1));
  counters("eth0", UINT64_MAX, 4000);
  n = network(snap(*state), "eth0");
  EXPECT_EQ(n["rx_per_s"].get<uint64_t>(), UINT64_MAX) << "saturates";
}

TEST_F(SnapshotTest, InterfacesAreTheOnesSeenAtStartUp) {
  counters("eth0", 10, 10);
  counters("lo", 1, 1);
  auto state = build();
  counters("eth1", 5, 5);
  tree.remove("sys/class/net/eth0");
  clock.advance(milliseconds(1000));
  const json s = snap(*state);
  EXPECT_EQ(network(s, "eth1"), nullptr);
  const json gone = network(s, "eth0");
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone["rx_total"], 0);
  EXPECT_EQ(gone["rx_per_s"], 0);
}

TEST_F(SnapshotTest, VirtualInterfaces) {
  struct Row {
    const char* name;
    bool device;
    bool is_virtual;
  };
  const Row rows[] = {
      {"lo", false, true},      {"wg0", false, false},  {"tun0", false, false}, {"ppp0", false, false},
      {"wwan0", false, false},  {"br0", false, true},   {"veth1a", false, true}, {"lo9", true, false},
      {"enp3s0", true, false},  {"docker0", false, true},
  };
  tree.mkdir("sys/devices/pci/net-device");
  for (const auto& r : rows) {
    counters(r.name, 0, 0);
    if (r.device) tree.link(std::string("sys/class/net/") + r.name + "/device", "../../../devices/pci/net-device");
  }
  // A dangling device link counts as no device.
  counters("eth9", 0, 0);
  tree.link("sys/class/net/eth9/device", "../../../devices/gone");
  auto state = build();
  const json s = snap(*state);
  for (const auto& r : rows) EXPECT_EQ(network(s, r.name)["virtual"], r.is_virtual) << r.name;
  EXPECT_EQ(network(s, "eth9")["virtual"], true);
}

TEST_F(SnapshotTest, Sensors) {
  const std::string a = "sys/class/hwmon/hwmon0/";
  tree.write(a + "name", "coretemp\n");
  tree.write(a + "temp1_input", "45000\n");
  tree.write(a + "temp1_crit", "100000\n");
  tree.write(a + "temp1_label", "Package id 0\n");
  tree.write(a + "temp2_input", "-5500\n");
  tree.write(a + "temp3_label", "no input here\n");  // not listed
  tree.write(a + "temp3_crit", "90000\n");
  tree.mkdir(a + "temp4_input");                      // unreadable value
  const std::string b = "sys/class/hwmon/hwmon1/";
  tree.write(b + "name", "nvme\n");
  tree.write(b + "device/model", "Fast SSD 1TB  \n");
  tree.write(b + "temp1_input", "33300\n");
  tree.write(b + "temp1_label", "Composite\n");
  tree.write(b + "temp2_input", "garbage\n");
  tree.write(b + "temp2_crit", "x\n");
  const std::string c = "sys/class/hwmon/hwmon2/";
  tree.write(c + "temp1_input", "1000\n");  // no name file
  tree.write("sys/class/hwmon/other/temp1_input", "1000\n");
  auto state = build();
  const json temps = snap(*state)["temps"];
  const json want = json::parse(R"([
    {"label":"coretemp Package id 0","c":45.0,"critical":100.0},
    {"label":"coretemp temp2","c":-5.5,"critical":null},
    {"label":"coretemp temp4","c":null,"critical":null},
    {"label":"nvme Composite Fast SSD 1TB temp1","c":33.29999923706055,"critical":null},
    {"label":"nvme Fast SSD 1TB","c":null,"critical":null},
    {"label":" temp1","c":1.0,"critical":null}
  ])");
  EXPECT_EQ(temps, want) << temps.dump();
}

TEST_F(SnapshotTest, OsRelease) {
  struct Row {
    const char* name;
    const char* os_release;  // null: no file
    const char* lsb_release;
    json want_name, want_version;
    const char* want_long;
  };
  const Row rows[] = {
      {"neither file", nullptr, nullptr, nullptr, nullptr, "Linux  "},
      {"os-release with quotes", "PRETTY_NAME=\"Deb 12\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
       "DISTRIB_ID=Other\n", "Debian GNU/Linux", "12", "Linux 12 Debian GNU/Linux"},
      {"only lsb-release", nullptr, "DISTRIB_ID=Ubuntu\nDISTRIB_RELEASE=22.04\n", "Ubuntu", "22.04",
       "Linux 22.04 Ubuntu"},
      {"version only from lsb-release", "NAME=Arch\n", "DISTRIB_RELEASE=\"rolling\"\n", "Arch", "rolling",
       "Linux rolling Arch"},
      {"indented key is no key", " NAME=x\n", nullptr, nullptr, nullptr, "Linux  "},
  };
  for (const auto& r : rows) {
    tree.remove("etc/os-release");
    tree.remove("etc/lsb-release");
    if (r.os_release) tree.write("etc/os-release", r.os_release);
    if (r.lsb_release) tree.write("etc/lsb-release", r.lsb_release);
    auto state = build();
    const json os = snap(*state)["os"];
    EXPECT_EQ(os["name"], r.want_name) << r.name;
    EXPECT_EQ(os["version"], r.want_version) << r.name;
    EXPECT_EQ(os["long"], r.want_long) << r.name;
  }
}

TEST_F(SnapshotTest, MemoryUsedNeverWraps) {
  struct Row {
    const char* name;
    const char* meminfo;
    uint64_t total, available, used, swap_total, swap_used;
  };
  const Row rows[] = {
      {"plain", "MemTotal: 1000 kB\nMemFree: 1 kB\nMemAvailable: 400 kB\nSwapTotal: 100 kB\nSwapFree: 40 kB\n",
       1024000, 409600, 614400, 102400, 61440},
      {"available above total", "MemTotal: 100 kB\nMemAvailable: 200 kB\nSwapTotal: 10 kB\nSwapFree: 20 kB\n",
       102400, 204800, 0, 10240, 0},
      {"no MemAvailable", "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 10 kB\nCached: 200 kB\nSReclaimable: 5 kB\nShmem: 15 kB\n",
       1024000, 300 * 1024, 700 * 1024, 0, 0},
      {"no MemAvailable, Shmem above the sum", "MemTotal: 1000 kB\nMemFree: 1 kB\nShmem: 50 kB\n", 1024000, 0,
       1024000, 0, 0},
  };
  for (const auto& r : rows) {
    tree.write("proc/meminfo", r.meminfo);
    auto state = build();
    const json m = snap(*state)["memory"];
    EXPECT_EQ(m["total"], r.total) << r.name;
    EXPECT_EQ(m["available"], r.available) << r.name;
    EXPECT_EQ(m["used"], r.used) << r.name;
    EXPECT_EQ(m["swap_total"], r.swap_total) << r.name;
    EXPECT_EQ(m["swap_used"], r.swap_used) << r.name;
  }
}

TEST_F(SnapshotTest, CpuUsageFollowsTheTwoHundredMillisecondRule) {
  tree.write("proc/stat", "cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 50 0 50 400 0 0 0 0\ncpu1 50 0 50 400 0 0 0 0\nbtime 1700000000\n");
  tree.write("proc/cpuinfo", "processor\t: 0\nmodel name\t: Test CPU @ 2GHz\ncpu MHz\t\t: 1999.9\n\n"
                             "processor\t: 1\nmodel name\t: Test CPU @ 2GHz\ncpu MHz\t\t: 3000.5\n\n");
  auto state = build();
  // 100 more busy and 100 more idle ticks on cpu0, all idle on cpu1.
  tree.write("proc/stat", "cpu  200 0 100 1000 0 0 0 0 0 0\ncpu0 150 0 50 500 0 0 0 0\ncpu1 50 0 50 500 0 0 0 0\nbtime 1700000000\n");
  clock.advance(milliseconds(200));
  json cpu = snap(*state)["cpu"];
  EXPECT_EQ(cpu["usage"], 0.0) << "200 ms is not more than 200 ms: the old percentages stay";
  clock.advance(milliseconds(1));
  cpu = snap(*state)["cpu"];
  EXPECT_DOUBLE_EQ(cpu["usage"].get<double>(), 100.0f / 300.0f * 100.0f);
  EXPECT_EQ(cpu["cores"][0]["usage"], 50.0);
  EXPECT_EQ(cpu["cores"][1]["usage"], 0.0);
  EXPECT_EQ(cpu["cores"][0]["mhz"], 1999);
  EXPECT_EQ(cpu["cores"][1]["mhz"], 3000);
  EXPECT_EQ(cpu["mhz"], 2499) << "the mean of the cores, rounded down";
  EXPECT_EQ(cpu["brand"], "Test CPU @ 2GHz");
  EXPECT_EQ(cpu["logical"], 2);
  EXPECT_EQ(cpu["physical"], 1) << "blocks without core ids are one (none, none) core";

  // cpufreq, when the kernel offers it, wins over cpuinfo.
  tree.write("sys/devices/system/cpu/cpu1/cpufreq/scaling_cur_freq", "1200000\n");
  cpu = snap(*state)["cpu"];
  EXPECT_EQ(cpu["cores"][1]["mhz"], 1200);
  EXPECT_EQ(cpu["mhz"], 1599);
}

TEST_F(SnapshotTest, CpuUsageIsPairedByCpuNumber) {
  tree.write("proc/stat", "cpu  0 0 0 0\ncpu0 100 0 0 100 0 0 0 0\ncpu1 500 0 0 500 0 0 0 0\ncpu2 100 0 0 100 0 0 0 0\n");
  auto state = build();
  // cpu1 went offline; cpu2 was fully busy, cpu0 idle.
  tree.write("proc/stat", "cpu  0 0 0 0\ncpu0 100 0 0 200 0 0 0 0\ncpu2 200 0 0 100 0 0 0 0\n");
  clock.advance(milliseconds(201));
  json cores = snap(*state)["cpu"]["cores"];
  ASSERT_EQ(cores.size(), 2u);
  EXPECT_EQ(cores[0]["usage"], 0.0);
  EXPECT_EQ(cores[1]["usage"], 100.0) << "cpu2 against cpu2's counters";
  // cpu1 is back: it has no counters of the previous sample to compare with.
  tree.write("proc/stat", "cpu  0 0 0 0\ncpu0 200 0 0 200 0 0 0 0\ncpu1 150 0 0 150 0 0 0 0\ncpu2 200 0 0 200 0 0 0 0\n");
  clock.advance(milliseconds(201));
  cores = snap(*state)["cpu"]["cores"];
  ASSERT_EQ(cores.size(), 3u);
  EXPECT_EQ(cores[0]["usage"], 100.0);
  EXPECT_EQ(cores[1]["usage"], 0.0);
  EXPECT_EQ(cores[2]["usage"], 0.0);
}

TEST(CpuInfo, PhysicalCores) {
  struct Row {
    const char* name;
    const char* text;
    uint64_t physical;
  };
  const Row rows[] = {
      {"two cores, two threads each",
       "processor: 0\nphysical id: 0\ncore id: 0\n\nprocessor: 1\nphysical id: 0\ncore id: 1\n\n"
       "processor: 2\nphysical id: 0\ncore id: 0\n\nprocessor: 3\nphysical id: 0\ncore id: 1\n",
       2},
      {"two sockets with the same core ids", "processor: 0\nphysical id: 0\ncore id: 0\n\nprocessor: 1\nphysical id: 1\ncore id: 0\n", 2},
      {"no core ids", "processor: 0\nmodel name: a\n\nprocessor: 1\nmodel name: a\n", 1},
      {"core id without physical id", "processor: 0\ncore id: 0\n\nprocessor: 1\ncore id: 1\n", 2},
      {"empty file", "", 0},
  };
  for (const auto& r : rows) EXPECT_EQ(parse_cpuinfo(r.text).physical, r.physical) << r.name;
}

TEST_F(SnapshotTest, LoadUptimeAndBootReadTheSameUnderACommaLocale) {
  tree.write("proc/loadavg", "0.52 1.25 13.00 2/345 6789\n");
  tree.write("proc/uptime", "12345.67 54321.00\n");
  tree.write("proc/stat", "cpu 1 0 0 1 0 0 0 0\ncpu0 1 0 0 1 0 0 0 0\nbtime 1700000000\n");
  tree.write("proc/cpuinfo", "processor\t: 0\ncpu MHz\t\t: 2400.75\n");
  const std::string locales = tree.path("locales");
  tree.mkdir("locales");
  Command build_locale{.argv = {"localedef", "-i", "de_DE", "-f", "UTF-8", locales + "/de_DE.UTF-8"}};
  build_locale.out = build_locale.err = Stdio::Null;
  const auto built = run_and_wait(build_locale);
  if (!built || !built->success()) GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";
  ::setenv("LOCPATH", locales.c_str(), 1);
  const std::string before = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    ::unsetenv("LOCPATH");
    GTEST_SKIP() << "de_DE.UTF-8 cannot be set";
  }
  EXPECT_EQ(std::strtod("0.52", nullptr), 0.0) << "the locale reads a comma";
  auto state = build();
  const json s = snap(*state);
  std::setlocale(LC_ALL, before.c_str());
  ::unsetenv("LOCPATH");
  EXPECT_EQ(s["load"], json::parse("[0.52,1.25,13.0]"));
  EXPECT_EQ(s["os"]["uptime"], 12345);
  EXPECT_EQ(s["os"]["boot"], 1700000000);
  EXPECT_EQ(s["cpu"]["cores"][0]["mhz"], 2400);
}

TEST_F(SnapshotTest, ProcessCountIsNotRefreshedByTheSnapshot) {
  tree.write("proc/1/stat", "1 (init) S 0 1 1 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 5 1000 10 0\n");
  auto state = build();
  EXPECT_EQ(snap(*state)["processes"], 1);
  tree.write("proc/2/stat", "2 (kthreadd) S 0 0 0 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 6 0 0 0\n");
  EXPECT_EQ(snap(*state)["processes"], 1);
  state->system.refresh_processes();
  EXPECT_EQ(snap(*state)["processes"], 2);
}

TEST_F(SnapshotTest, DisksRefreshTheirFreeSpace) {
  tree.write("proc/mounts", "/dev/sda1 / ext4 rw 0 0\n");
  auto avail = std::make_shared<uint64_t>(10);
  SysmonState state(roots_under(tree.root()), clock.clocks(), StatvfsProbe([avail](const std::string&, struct statvfs* out) {
                      *out = {};
                      out->f_frsize = 1024;
                      out->f_blocks = 100;
                      out->f_bavail = *avail;
                      return 0;
                    }));
  *avail = 7;
  const json d = snap(state)["disks"];
  const json want = json::parse(
      R"J([{"name":"/dev/sda1","mount":"/","fs":"ext4","kind":"Unknown(-1)","total":102400,"free":7168,"removable":false}])J");
  EXPECT_EQ(d, want);
}

TEST(SnapshotOnThisMachine, AnswersValidJsonWithTheEightKeys) {
  SysmonState state;
  const auto r = take_snapshot(state);
  ASSERT_TRUE(r.ok());
  const json again = json::parse(r->dump());
  EXPECT_EQ(again.size(), 8u);
  EXPECT_GT(again["cpu"]["logical"].get<uint64_t>(), 0u);
  EXPECT_GT(again["memory"]["total"].get<uint64_t>(), 0u);
  EXPECT_GT(again["processes"].get<uint64_t>(), 0u);
  EXPECT_TRUE(again["os"]["kernel"].is_string());
}

TEST(Latin1, EachByteIsOneCharacter) {
  EXPECT_EQ(latin1_to_utf8("6.1.0-amd64"), "6.1.0-amd64");
  EXPECT_EQ(latin1_to_utf8("a\xE9\xFF"), "a\u00E9\u00FF");
}

}  // namespace
}  // namespace orlim::sysmon

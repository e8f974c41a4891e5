#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "testing/file_tree.hpp"
#include "system_monitor/gpu_cache.hpp"
#include "system_monitor/gpu_sample.hpp"
#include "system_monitor/kernel_files.hpp"

namespace orlim::sysmon {
namespace {

using nlohmann::json;
using orlim::testing::FileTree;

const char* kQueryArgs =
    "--query-gpu=index,name,utilization.gpu,memory.used,memory.total,temperature.gpu,driver_version,pci.bus_id,"
    "utilization.encoder,utilization.decoder|--format=csv,noheader,nounits|";

class GpuTest : public ::testing::Test {
 protected:
  // A fake nvidia-smi: the adapter query prints query_out, pmon prints pmon_out; every
  // run appends its arguments to runs.
  void fake_nvidia(const std::string& query_out, const std::string& pmon_out) {
    tree.write("query.out", query_out);
    tree.write("pmon.out", pmon_out);
    tree.write("bin/nvidia-smi", "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + tree.path("runs") + "'\necho >> '" +
                                     tree.path("runs") + "'\nif [ \"$1\" = pmon ]; then cat '" + tree.path("pmon.out") +
                                     "'; else cat '" + tree.path("query.out") + "'; fi\n");
    ::chmod(tree.path("bin/nvidia-smi").c_str(), 0755);
  }
  std::string runs() { return read_kernel_file(tree.path("runs")).value_or(""); }
  GpuSources sources() {
    return {.path_env = tree.path("bin") + ":/usr/bin:/bin",
            .drm = tree.path("sys/class/drm"),
            .wall = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); }};
  }
  void card(const std::string& name, const std::string& vendor, const std::string& pci) {
    tree.write("sys/devices/pci0000:00/" + pci + "/vendor", vendor + "\n");
    tree.link("sys/class/drm/" + name + "/device", "../../../devices/pci0000:00/" + pci);
  }
  FileTree tree;
};

TEST_F(GpuTest, TheIntelExample) {
  card("card0", "0x8086", "0000:00:02.0");
  tree.mkdir("sys/class/drm/card0-DP-1");
  tree.mkdir("sys/class/drm/renderD128");
  tree.write("sys/class/drm/version", "drm 1.1.0\n");
  const json got = gpu_and_process_details(sources());
  const json want = json::parse(R"({"gpus":[{"ded_total":null,"ded_used":null,"engines":{"3D":null},"id":"card0",
      "location":"0000:00:02.0","name":"Intel Graphics","temp":null,"util":null,"vendor":"0x8086"}],
      "procs":{},"t":1700000000})");
  EXPECT_EQ(got, want);
  EXPECT_EQ(runs(), "") << "no nvidia-smi on this PATH";
}

TEST_F(GpuTest, DrmReadings) {
  card("card1", "0x1002", "0000:03:00.0");
  const std::string dev = "sys/devices/pci0000:00/0000:03:00.0/";
  tree.write(dev + "gpu_busy_percent", "37\n");
  tree.write(dev + "mem_info_vram_used", "1048576\n");
  tree.write(dev + "mem_info_vram_total", "8589934592\n");
  tree.write(dev + "hwmon/hwmon4/temp1_input", "51500\n");
  card("card2", "0x1234", "0000:04:00.0");
  tree.write("sys/devices/pci0000:00/0000:04:00.0/gpu_busy_percent", "busy\n");
  card("card3", "0x10de", "0000:05:00.0");  // NVIDIA: only ever from nvidia-smi
  tree.mkdir("sys/class/drm/card4");         // no device link at all
  json gpus = read_drm_adapters(tree.path("sys/class/drm"));
  std::map<std::string, json> by_id;
  for (auto& g : gpus) by_id[g["id"].get<std::string>()] = g;
  ASSERT_EQ(by_id.size(), 3u) << gpus.dump();
  EXPECT_EQ(by_id["card1"], json::parse(R"({"ded_total":8589934592.0,"ded_used":1048576.0,"engines":{"3D":37.0},
      "id":"card1","location":"0000:03:00.0","name":"AMD Radeon","temp":51.5,"util":37.0,"vendor":"0x1002"})"));
  EXPECT_EQ(by_id["card2"]["name"], "GPU");
  EXPECT_EQ(by_id["card2"]["util"], nullptr);
  EXPECT_EQ(by_id["card4"]["vendor"], "");
  EXPECT_EQ(by_id["card4"]["name"], "GPU");
  EXPECT_EQ(by_id["card4"]["location"], nullptr);
}

TEST(NvidiaAdapters, Fields) {
  const json gpus = parse_nvidia_adapters(
      "0, NVIDIA RTX A4000, 45, 1024, 16376, 61, 535.104.05, 00000000:01:00.0, 3, 7\r\n"
      "1, Tesla, [N/A], [N/A], [Not Supported], [N/A], 535, 00000000:02:00.0\n"
      "2, Nine, 1, 2, 3, 4, 5, 6, 8.5\n"
      "NVIDIA-SMI has failed because it couldn't communicate with the NVIDIA driver.\n"
      "\n");
  ASSERT_EQ(gpus.size(), 3u);
  EXPECT_EQ(gpus[0], json::parse(R"({"ded_total":17171480576.0,"ded_used":1073741824.0,"driver":"535.104.05",
      "engines":{"3D":45.0,"VideoDecode":7.0,"VideoEncode":3.0},"id":"nv0","location":"00000000:01:00.0",
      "name":"NVIDIA RTX A4000","temp":61.0,"util":45.0,"vendor":"nvidia"})"));
  EXPECT_EQ(gpus[1]["util"], 0.0);
  EXPECT_EQ(gpus[1]["engines"], json::parse(R"({"3D":0.0,"VideoDecode":0.0,"VideoEncode":0.0})")) << "8 fields";
  EXPECT_EQ(gpus[1]["temp"], nullptr);
  EXPECT_EQ(gpus[1]["ded_used"], 0.0);
  EXPECT_EQ(gpus[1]["ded_total"], 0.0);
  EXPECT_EQ(gpus[2]["engines"]["VideoEncode"], 8.5);
  EXPECT_EQ(gpus[2]["engines"]["VideoDecode"], 0.0) << "9 fields";
}

TEST(NvidiaProcesses, HighestLoadPerPid) {
  const json procs = parse_nvidia_processes(
      "# gpu        pid  type    sm   mem   enc   dec   command\n"
      "# Idx          #   C/G     %     %     %     %   name\n"
      "    0       1234     G    10     3     0     0   Xorg\n"
      "    1       1234     C    35     1     0     0   Xorg\n"
      "    1       1234     C     5     1     0     0   Xorg\n"
      "    0       +77     C   1e1     0     0     0   tool\n"
      "    0       4321     C     -     -     -     -   idle\n"
      "    0          -     -     -     -     -     -   -\n"
      "    0   99999999999  C     5\n"
      "    0  short\n"
      " # not a heading: the mark is not the first character\n");
  EXPECT_EQ(procs, json::parse(R"({"1234":35.0,"77":10.0})"));
}

TEST(ParseNumber, StrictAndLocaleFree) {
  struct Row {
    const char* in;
    std::optional<double> out;
  };
  const Row rows[] = {
      {"42", 42.0},   {" 0.52\n", 0.52}, {"+3", 3.0},          {"-1.5e3", -1500.0}, {".5", 0.5},
      {"5.", 5.0},    {"", std::nullopt}, {"  ", std::nullopt}, {"+", std::nullopt}, {"+-1", std::nullopt},
      {"++1", std::nullopt}, {"0,52", std::nullopt}, {"[N/A]", std::nullopt}, {"12 MiB", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(parse_number(r.in), r.out) << r.in;
}

TEST_F(GpuTest, NvidiaFirstAndProcessesOnlyWithAnAdapter) {
  card("card0", "0x1002", "0000:03:00.0");
  fake_nvidia("0, RTX, 10, 1, 2, 40, 535, 00000000:01:00.0, 0, 0\n",
              "# gpu pid type sm\n    0   900   C   12   0 0 0 app\n");
  json got = gpu_and_process_details(sources());
  ASSERT_EQ(got["gpus"].size(), 2u);
  EXPECT_EQ(got["gpus"][0]["id"], "nv0");
  EXPECT_EQ(got["gpus"][1]["id"], "card0");
  EXPECT_EQ(got["procs"], json::parse(R"({"900":12.0})"));
  EXPECT_EQ(runs(), std::string(kQueryArgs) + "\npmon|-c|1|-s|u|\n");

  tree.remove("runs");
  fake_nvidia("No devices were found\n", "    0   900   C   12\n");
  got = gpu_and_process_details(sources());
  EXPECT_EQ(got["procs"], json::object());
  EXPECT_EQ(runs(), std::string(kQueryArgs) + "\n") << "no adapter: no process pass";
}

TEST_F(GpuTest, KeepsNoMoreAdaptersAndProcessesThanARealMachineHas) {
  // The short lines of a tool gone wrong: each one a record.
  std::string adapters, pmon;
  for (int i = 0; i < 1000; ++i) adapters += ",,,,,,,,\n";
  for (size_t pid = 1; pid <= kMaxGpuProcesses + 50; ++pid) pmon += "0 " + std::to_string(pid) + " C 5\n";
  pmon += "0 1 C 90\n";  // an id already kept still takes its highest load
  card("card0", "0x8086", "0000:00:02.0");
  fake_nvidia(adapters, pmon);
  const json got = gpu_and_process_details(sources());
  ASSERT_EQ(got["gpus"].size(), kMaxGpuAdapters);
  EXPECT_EQ(got["gpus"].back()["id"], "nv") << "no room left for the DRM card";
  EXPECT_EQ(got["procs"].size(), kMaxGpuProcesses);
  EXPECT_EQ(got["procs"]["1"], 90.0);
  EXPECT_FALSE(got["procs"].contains(std::to_string(kMaxGpuProcesses + 1)));

  fake_nvidia(",,,,,,,,\n", "");
  EXPECT_EQ(read_drm_adapters(tree.path("sys/class/drm"), 0), json::array());
  EXPECT_EQ(gpu_and_process_details(sources())["gpus"].back()["id"], "card0");
}

TEST_F(GpuTest, TheSamplerRefreshesEveryTwoAndAHalfSeconds) {
  card("card0", "0x8086", "0000:00:02.0");
  fake_nvidia("0, RTX, 10, 1, 2, 40, 535, 00000000:01:00.0, 0, 0\n", "");
  struct Steps {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::chrono::nanoseconds> sleeps;
    int samples = 0;
    bool go_on = false;
  };
  auto steps = std::make_shared<Steps>();
  const GpuSources src = sources();
  // Held by the sampler thread, which outlives the test.
  auto* cache = new GpuCache(
      [src, steps] {
        json s = gpu_and_process_details(src);
        std::lock_guard lock(steps->m);
        s["sample"] = ++steps->samples;
        return s;
      },
      [steps](std::chrono::nanoseconds d) {
        std::unique_lock lock(steps->m);
        steps->sleeps.push_back(d);
        steps->cv.notify_all();
        steps->cv.wait(lock, [&] { return steps->go_on; });
        steps->go_on = false;
      });
  const auto read = [cache] { return json::parse(cache->read()->value()); };
  const json first = read();
  EXPECT_EQ(first, json::parse(R"({"gpus":[],"procs":{}})"));
  {
    std::unique_lock lock(steps->m);
    ASSERT_TRUE(steps->cv.wait_for(lock, std::chrono::seconds(20), [&] { return steps->sleeps.size() == 1; }));
  }
  const json second = read();
  EXPECT_EQ(second["sample"], 1);
  EXPECT_EQ(second["gpus"].size(), 2u);
  EXPECT_EQ(second["t"], 1700000000);
  EXPECT_EQ(cache->read()->wire(), cache->read()->wire()) << "reads within one period share one text";
  {
    std::unique_lock lock(steps->m);
    steps->go_on = true;
    steps->cv.notify_all();
    ASSERT_TRUE(steps->cv.wait_for(lock, std::chrono::seconds(20), [&] { return steps->sleeps.size() == 2; }));
    EXPECT_EQ(steps->sleeps[0], std::chrono::nanoseconds(2'500'000'000));
    EXPECT_EQ(steps->sleeps[1], std::chrono::nanoseconds(2'500'000'000));
    EXPECT_EQ(steps->samples, 2) << "one sampler thread only";
  }
  EXPECT_EQ(read()["sample"], 2);
}

}  // namespace
}  // namespace orlim::sysmon

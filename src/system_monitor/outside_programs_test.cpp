// Services, startup entries, app windows and program runs, with fake outside programs.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "testing/file_tree.hpp"
#include "system_monitor/kernel_files.hpp"
#include "system_monitor/program_run.hpp"
#include "system_monitor/services.hpp"
#include "system_monitor/startup_entries.hpp"
#include "testing/files.hpp"

namespace orlim::sysmon {
namespace {

using nlohmann::json;
using orlim::testing::FileTree;

class FakePrograms : public ::testing::Test {
 protected:
  // A program on the test's own PATH that records its arguments and prints out. The
  // child's PATH is that folder alone, so the script puts the system's back.
  void fake(const std::string& name, const std::string& body) {
    tree.write("bin/" + name, "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s|' \"$@\" > '" + tree.path(name + ".args") +
                                  "'\n" + body);
    ::chmod(tree.path("bin/" + name).c_str(), 0755);
  }
  std::string args_of(const std::string& name) {
    return read_kernel_file(tree.path(name + ".args")).value_or("(not run)");
  }
  std::string path() { return tree.path("bin"); }
  FileTree tree;
};

TEST_F(FakePrograms, ServiceListing) {
  fake("systemctl",
       "printf 'a.service loaded active running Some  long\\tdescription\\r\\n'\n"
       "printf 'b.service not-found inactive dead\\n'\n"
       "printf 'short line here\\n\\n'\n"
       "printf 'Failed to connect to bus\\n' >&2\n"
       "exit 1\n");
  const json got = json::parse(list_services(path()).value());
  EXPECT_EQ(args_of("systemctl"), "list-units|--type=service|--all|--no-legend|--plain|--no-pager|");
  const json want = json::parse(R"({"services":[
    {"DisplayName":"Some long description","Name":"a.service","StartType":"loaded","Status":"active/running"},
    {"DisplayName":"","Name":"b.service","StartType":"not-found","Status":"inactive/dead"}]})");
  EXPECT_EQ(got, want);
  EXPECT_EQ(json::parse(list_services(tree.path("nothing-here")).value()), json::parse(R"({"services":[]})"))
      << "no systemctl";
}

TEST(ServiceRecords, WrittenAsTheWriterWouldWithTheirDescription) {
  struct Row {
    const char* name;
    std::string listing;
    const char* want;
  };
  const Row rows[] = {
      {"white space runs of any kind are one space", "u.service loaded active running a\xE3\x80\x80\t b\r\n",
       R"([{"DisplayName":"a b","Name":"u.service","StartType":"loaded","Status":"active/running"}])"},
      {"quotes and control characters escaped", "\"q\" l a s \x01x\\\n",
       R"([{"DisplayName":"\u0001x\\","Name":"\"q\"","StartType":"l","Status":"a/s"}])"},
      {"leading white space makes no field", "   a b c d\n",
       R"([{"DisplayName":"","Name":"a","StartType":"b","Status":"c/d"}])"},
      {"no lines", "", "[]"},
  };
  for (const auto& row : rows) {
    const auto got = service_records(row.listing);
    EXPECT_EQ(json::parse(got.value()), json::parse(std::string(R"({"services":)") + row.want + "}")) << row.name;
    EXPECT_EQ(got.value(), json::parse(got.value()).dump()) << row.name << ": the writer's own text";
  }
}

TEST(OutsideListings, KeepNoMoreRecordsThanARealMachineHas) {
  std::string units, windows;
  for (size_t i = 0; i < kMaxServices + 10; ++i) units += "a b c d\n";
  for (size_t i = 1; i <= kMaxAppWindows + 10; ++i) windows += "0x1 0 " + std::to_string(i) + " host w\n";
  EXPECT_EQ(json::parse(service_records(units).value())["services"].size(), kMaxServices);
  const json pids = parse_window_owners(windows)["pids"];
  EXPECT_EQ(pids.size(), kMaxAppWindows);
  EXPECT_EQ(pids.back(), kMaxAppWindows);
}

TEST(KeyValue, ByLinePrefixOnly) {
  struct Row {
    const char* text;
    std::optional<std::string> name;
  };
  const Row rows[] = {
      {"[Desktop Entry]\nName=App\n", "App"},
      {"[Desktop Action new]\nName=Action\n[Desktop Entry]\nName=Main\n", "Action"},
      {"Name[de]=Anwendung\nName=App\n", "App"},
      {" Name=Indented\n", std::nullopt},
      {"Name=  spaced  \r\n", "  spaced  "},
      {"Name=\nName=second\n", ""},
      {"NameX=1\n", std::nullopt},
      {"Name", std::nullopt},
  };
  for (const auto& r : rows) {
    const auto got = lookup_key_value(r.text, "Name");
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, r.name) << r.text;
  }
}

TEST(StartupEntries, AutostartFolders) {
  FileTree t;
  const std::string user = "home/.config/autostart/";
  t.write(user + "app.desktop", "[Desktop Entry]\nExec=/usr/bin/app --quiet\nHidden=true\n");
  t.write(user + "app.DESKTOP", "Name=upper case extension\n");
  t.write(user + ".desktop", "Name=only a leading dot\n");
  t.write(user + "notes.txt", "Name=not a desktop file\n");
  t.write(user + "bad.desktop", "Name=\xff\xfe\nExec=x\n");
  t.mkdir(user + "folder.desktop");
  ASSERT_EQ(::mkfifo(t.path(user + "x.desktop").c_str(), 0600), 0);
  t.write("sys-autostart/app.desktop", "Name=System App\nExec=app\nHidden=True\n");
  t.write("sys-autostart/tail.desktop", "Name=Tail\nHidden=true \n");
  const std::string home = t.path("home");
  const json got = list_startup(home.c_str(), t.path("sys-autostart"))["startup"];

  std::map<std::string, json> user_entries, system_entries;
  for (const auto& e : got) {
    (e["Location"] == home + "/.config/autostart" ? user_entries : system_entries)[e["Name"].get<std::string>()] = e;
  }
  EXPECT_EQ(got.size(), 6u) << got.dump();
  EXPECT_EQ(user_entries.size(), 4u);
  const json app = user_entries["app"];
  EXPECT_EQ(app["Command"], "/usr/bin/app --quiet");
  EXPECT_EQ(app["Enabled"], false);
  EXPECT_EQ(user_entries["bad"]["Command"], nullptr) << "not UTF-8: read as empty";
  EXPECT_EQ(user_entries["bad"]["Enabled"], true);
  EXPECT_EQ(user_entries["folder"]["Command"], nullptr);
  EXPECT_EQ(user_entries["x"]["Command"], nullptr) << "the FIFO is listed and read as empty, without blocking";
  EXPECT_EQ(user_entries.count("upper case extension"), 0u);
  EXPECT_EQ(system_entries["System App"]["Enabled"], true) << "True is not true";
  EXPECT_EQ(system_entries["Tail"]["Enabled"], true) << "a trailing space is kept";
  // Keys go out in byte order.
  EXPECT_EQ(app.dump().substr(0, 11), R"({"Command":)");

  // All user entries come before the system ones, and nothing is de-duplicated.
  size_t first_system = got.size();
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i]["Location"] == t.path("sys-autostart") && first_system == got.size()) first_system = i;
  }
  EXPECT_EQ(first_system, 4u);
}

TEST(StartupEntries, HomeUnsetOrNotUtf8LooksAtTheRootFolder) {
  for (const char* home : {static_cast<const char*>(nullptr), "\xff"}) {
    const json got = list_startup(home, "/nonexistent-orlim-autostart");
    for (const auto& e : got["startup"]) EXPECT_EQ(e["Location"], "/.config/autostart");
  }
}

TEST_F(FakePrograms, AppWindows) {
  fake("wmctrl",
       "printf '0x01 0 4242 host Editor\\n'\n"
       "printf '0x02 0 0 host Desktop\\n'\n"
       "printf '0x03 0 777 host Other\\n'\n"
       "printf '0x04 0 4242 host Editor 2\\n'\n"
       "printf '0x05 0\\n'\n"
       "printf '0x06 0 + host\\n0x07 0 -1 host\\n0x08 0 4294967296 host\\n0x09 0 +9 host\\n'\n");
  EXPECT_EQ(list_app_windows(path()), json::parse(R"({"pids":[4242,777,9]})"));
  EXPECT_EQ(args_of("wmctrl"), "-lp|");
  EXPECT_EQ(list_app_windows(tree.path("none")), json::parse(R"({"pids":[]})"));
}

bool has_zombie_child() {
  for (const std::string& name : folder_names("/proc/self/task")) {
    const auto children = read_kernel_file("/proc/self/task/" + name + "/children");
    if (!children) continue;
    for (std::string_view pid : split_ws(*children)) {
      const auto stat = read_kernel_file("/proc/" + std::string(pid) + "/stat");
      if (stat && stat->find(") Z ") != std::string::npos) return true;
    }
  }
  return false;
}

TEST_F(FakePrograms, RunCommandLine) {
  // setsid passes its arguments on; this one records them and runs them.
  fake("setsid", "exec \"$@\"\n");
  const auto started_at = std::chrono::steady_clock::now();
  const auto got = run_command_line("  sleep 300 & echo $! > '" + tree.path("pid") + "'  ", path());
  const auto took = std::chrono::steady_clock::now() - started_at;
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, nullptr);
  EXPECT_LT(took, std::chrono::seconds(5)) << "answers at once, without waiting for the command line";
  std::string pid;
  orlim::testing::wait_until(
      [&] {
        pid = std::string(trim_ws(read_kernel_file(tree.path("pid")).value_or("")));
        return !pid.empty();
      },
      5000);
  EXPECT_EQ(args_of("setsid"), "sh|-c|sleep 300 & echo $! > '" + tree.path("pid") + "'|");
  ASSERT_FALSE(pid.empty());
  ::kill(std::stoi(pid), SIGTERM);
  // The started sh is reaped once it ends: no zombie stays behind.
  EXPECT_TRUE(orlim::testing::wait_until([] { return !has_zombie_child(); }, 5000));
}

TEST_F(FakePrograms, RunCommandLineFailures) {
  fake("setsid", "exec \"$@\"\n");
  struct Row {
    std::string cmd;
    const char* error;
  };
  const Row rows[] = {
      {"   ", "empty"},
      {"\t\n\u3000", "empty"},
      {std::string("touch a\0b", 9), "Invalid argument (os error 22)"},
  };
  for (const auto& r : rows) {
    const auto got = run_command_line(r.cmd, path());
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), r.error);
  }
  EXPECT_EQ(args_of("setsid"), "(not run)");
  const auto missing = run_command_line("true", tree.path("none"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace orlim::sysmon

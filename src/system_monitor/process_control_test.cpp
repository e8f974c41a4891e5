/*
 * Checks ending and re-prioritising processes in layers. kill_list and signal_list run on
 * hand-built tables, then kill_process runs on a fake proc tree with a sender that only records.
 * Two tests go on to spawn real processes and signal them through pidfd_signal. The priority tests
 * put a fake renice script on the search path and read back the arguments it received.
 */
#include "system_monitor/process_control.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "base/process.hpp"
#include "testing/file_tree.hpp"
#include "system_monitor/kernel_files.hpp"
#include "testing/files.hpp"

namespace orlim::sysmon {
namespace {

using nlohmann::json;
using orlim::testing::FileTree;

// Only pid and ppid are set; the other fields keep their defaults, which is enough because
// kill_list reads nothing else and the senders used with these tables look only at the pid.
std::map<uint32_t, ProcessEntry> table_of(std::initializer_list<std::pair<uint32_t, std::optional<uint32_t>>> rows) {
  std::map<uint32_t, ProcessEntry> table;
  for (const auto& [pid, ppid] : rows) {
    ProcessEntry e;
    e.pid = pid;
    e.ppid = ppid;
    table[pid] = e;
  }
  return table;
}

TEST(KillList, ProtectedTargets) {
  // The shell is 100, its parent 50.
  const auto table = table_of({{1, std::nullopt}, {50, 1}, {100, 50}, {5, 1}});
  struct Row {
    uint32_t pid;
    bool refused;
  };
  // Both sides of the limit are covered: 4 is refused and 5 is allowed. Pid 6 has no row yet is
  // accepted, because kill_list does not require its target to be in the table.
  const Row rows[] = {{0, true}, {1, true}, {4, true}, {100, true}, {50, true}, {5, false}, {6, false}};
  for (const auto& r : rows) {
    const auto got = kill_list(table, r.pid, false, 100);
    EXPECT_EQ(!got.ok(), r.refused) << r.pid;
    if (!got.ok()) {
      EXPECT_EQ(got.error(), "this process cannot be ended");
    }
  }
  // With the shell missing from the table its parent is not known, so not protected.
  EXPECT_TRUE(kill_list(table_of({{50, 1}}), 50, false, 100).ok());
}

TEST(KillList, BreadthFirstLeavingOutTheShellAndWhatIsBelowIt) {
  // 10 -> 11, 12; 11 -> 13; 12 -> 100 (the shell) -> 101. The shell's parent 12 lies
  // inside the tree and is listed like any other.
  const auto table = table_of({{10, 1}, {11, 10}, {12, 10}, {13, 11}, {100, 12}, {101, 100}, {200, 1}});
  const auto tree = kill_list(table, 10, true, 100);
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(*tree, (std::vector<uint32_t>{10, 11, 12, 13}));
  EXPECT_EQ(*kill_list(table, 10, false, 100), (std::vector<uint32_t>{10}));
  // No row names 999 as parent, so even a tree request yields just the target.
  EXPECT_EQ(*kill_list(table, 999, true, 100), (std::vector<uint32_t>{999}));
}

TEST(SignalList, LastToFirstWithSigkillOnlyWhenSigtermFails) {
  const auto table = table_of({{10, 1}, {11, 10}, {12, 10}, {13, 11}});
  std::vector<std::pair<uint32_t, int>> sent;
  // Pids 13 and 10 accept SIGTERM, 12 accepts only SIGKILL and 11 accepts neither. The walk from
  // the back therefore makes six calls, of which three succeed.
  const SignalFn send = [&](const ProcessEntry& e, int sig) {
    sent.emplace_back(e.pid, sig);
    if (e.pid == 12 && sig == SIGTERM) return false;  // not ours to end gently
    if (e.pid == 11) return false;                    // refuses both
    return true;
  };
  const uint64_t ended = signal_list(table, {10, 11, 12, 13, 4294967295u}, send);
  EXPECT_EQ(ended, 3u) << "13, 12 by SIGKILL, and 10";
  const std::vector<std::pair<uint32_t, int>> want = {
      {13, SIGTERM}, {12, SIGTERM}, {12, SIGKILL}, {11, SIGTERM}, {11, SIGKILL}, {10, SIGTERM}};
  EXPECT_EQ(sent, want) << "4294967295 is not in the table and is never signalled";
}

class KillFixture : public ::testing::Test {
 protected:
  // The number after the closing parenthesis and state is the parent. The 7 near the end sits in
  // the start time field, the 22nd, so the zeros before it must keep their count.
  void add(uint32_t pid, uint32_t ppid) {
    tree.write("proc/" + std::to_string(pid) + "/stat",
               std::to_string(pid) + " (p) S " + std::to_string(ppid) + " 0 0 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 7 0 0 0\n");
  }
  std::unique_ptr<SysmonState> build() {
    return std::make_unique<SysmonState>(roots_under(tree.root()), Clocks{}, StatvfsProbe([](const std::string&, struct statvfs*) { return -1; }));
  }
  FileTree tree;
};

TEST_F(KillFixture, AnswersAskedAndEnded) {
  add(10, 1);
  add(11, 10);
  add(12, 10);
  add(13, 11);
  auto state = build();
  std::vector<uint32_t> order;
  // Stands in for pidfd_signal, so that the low pids of the fake tree never reach real processes
  // of this machine.
  const SignalFn record = [&](const ProcessEntry& e, int) {
    order.push_back(e.pid);
    return true;
  };
  struct Row {
    const char* what;
    uint32_t pid;
    bool tree;
    json want;
    std::vector<uint32_t> order;
  };
  // A pid without a row still counts as asked, since kill_list returns it, but signal_list skips
  // it, so ended stays 0 and the sender is not called. The self pid 99999 has no row either, so no
  // parent is protected here.
  const Row rows[] = {
      {"tree", 10, true, {{"asked", 4}, {"ended", 4}}, {13, 12, 11, 10}},
      {"alone", 10, false, {{"asked", 1}, {"ended", 1}}, {10}},
      {"missing pid", 5, false, {{"asked", 1}, {"ended", 0}}, {}},
      {"missing pid with tree", 5, true, {{"asked", 1}, {"ended", 0}}, {}},
      {"largest u32", 4294967295u, true, {{"asked", 1}, {"ended", 0}}, {}},
  };
  for (const auto& r : rows) {
    order.clear();
    const auto got = kill_process(*state, r.pid, r.tree, 99999, record);
    ASSERT_TRUE(got.ok()) << r.what;
    EXPECT_EQ(*got, r.want) << r.what;
    EXPECT_EQ(order, r.order) << r.what;
  }
  const auto refused = kill_process(*state, 4, false, 99999, record);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "this process cannot be ended");
}

// A zombie counts as gone: it has ended and only waits to be reaped, but its stat file can still
// be read. The name may itself contain parentheses, so the last ')' marks its end; the state
// letter follows two characters later.
bool gone(pid_t pid) {
  const auto stat = read_kernel_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  const size_t close = stat->rfind(')');
  return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] == 'Z';
}

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  for (const std::string& name : folder_names("/proc")) {
    const auto stat = read_kernel_file("/proc/" + name + "/stat");
    if (!stat) continue;
    const size_t close = stat->rfind(')');
    if (close == std::string::npos) continue;
    // Past ") S " the text starts with the parent pid, and stol stops at the space after it.
    if (std::stol(stat->substr(close + 4)) == parent) out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

bool wait_for(const std::function<bool()>& f) { return orlim::testing::wait_until(f, 5000); }

TEST(KillOnThisMachine, ARealTreeEndsWhole) {
  // sh -> (sh -> sleep), sleep: two children and one grandchild.
  const auto root = spawn_detached({.argv = {"sh", "-c", "sh -c 'sleep 300; :' & sleep 300 & wait"}});
  ASSERT_TRUE(root.ok()) << root.error();
  std::vector<pid_t> all{*root};
  // The processes appear one after another, so this polls until the whole shape is there and only
  // then records the four pids. Killing earlier could miss a child not yet started.
  ASSERT_TRUE(wait_for([&] {
    const auto kids = children_of(*root);
    if (kids.size() != 2) return false;
    for (pid_t k : kids) {
      if (const auto grand = children_of(k); grand.size() == 1) {
        all = {*root, kids[0], kids[1], grand[0]};
        return true;
      }
    }
    return false;
  }));
  SysmonState state;
  // No sender is given, so real signals go out through pidfd_signal. The four asked are the outer
  // shell, the inner shell and the two sleeps.
  const auto got = kill_process(state, static_cast<uint32_t>(*root), true, ::getpid());
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ((*got)["asked"], 4);
  EXPECT_EQ((*got)["ended"], 4);
  for (pid_t p : all) EXPECT_TRUE(wait_for([&] { return gone(p); })) << p;
}

TEST(KillOnThisMachine, APidReusedSinceTheRefreshIsNotSignalled) {
  const auto child = spawn_detached({.argv = {"sleep", "300"}});
  ASSERT_TRUE(child.ok());
  SystemReader reader(SystemRoots{});
  reader.refresh_processes();
  ASSERT_EQ(reader.processes().count(static_cast<uint32_t>(*child)), 1u);
  // The table still describes an earlier process that held this pid.
  ProcessEntry stale = reader.processes().at(static_cast<uint32_t>(*child));
  // One tick of difference is enough, because pidfd_signal compares start times for equality.
  stale.start_ticks -= 1;
  EXPECT_FALSE(pidfd_signal("/proc", stale, SIGTERM));
  EXPECT_FALSE(gone(*child));
  ProcessEntry current = reader.processes().at(static_cast<uint32_t>(*child));
  EXPECT_TRUE(pidfd_signal("/proc", current, SIGTERM));
  EXPECT_TRUE(wait_for([&] { return gone(*child); }));

  ProcessEntry absurd;
  // Converted to pid_t this value would be -1, so the range check has to refuse it before any
  // system call.
  absurd.pid = 4294967295u;
  EXPECT_FALSE(pidfd_signal("/proc", absurd, SIGTERM));
}

class PriorityTest : public ::testing::Test {
 protected:
  // The script writes each argument followed by '|', so the test sees where one ends and the next
  // begins. It uses the shell's own printf and therefore works with a PATH that holds only this
  // directory.
  void fake_renice(int exit_code) {
    orlim::testing::write_file(dir + "/renice",
                               "#!/bin/sh\nprintf '%s|' \"$@\" > '" + dir + "/args'\nexit " + std::to_string(exit_code) + "\n",
                               0755);
  }
  std::string args() { return orlim::testing::slurp(dir + "/args"); }
  // Must stay declared before dir, whose initializer calls scratch.path(); members are initialized
  // in declaration order.
  orlim::testing::ScratchDir scratch{"orlim-renice-test"};
  std::string dir = scratch.path();
};

TEST_F(PriorityTest, LevelsAndArguments) {
  fake_renice(0);
  struct Row {
    const char* level;
    const char* args;
  };
  const Row rows[] = {
      {"high", "-n|-10|-p|4321|"}, {"above", "-n|-5|-p|4321|"},     {"below", "-n|5|-p|4321|"},
      {"low", "-n|15|-p|4321|"},   {"efficiency", "-n|15|-p|4321|"}, {"High", "-n|0|-p|4321|"},
      {"", "-n|0|-p|4321|"},       {"normal", "-n|0|-p|4321|"},
  };
  for (const auto& r : rows) {
    const auto got = set_priority(4321, r.level, 1, dir);
    ASSERT_TRUE(got.ok()) << r.level << ": " << got.error();
    EXPECT_EQ(*got, nullptr);
    EXPECT_EQ(args(), r.args) << r.level;
  }
}

TEST_F(PriorityTest, FailuresAndProtection) {
  fake_renice(1);
  auto got = set_priority(4321, "low", 1, dir);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "could not change the priority (more rights needed)");
  std::filesystem::remove(dir + "/renice");
  got = set_priority(4321, "low", 1, dir);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "could not change the priority (more rights needed)") << "renice missing";
  // This renice would succeed, so the refusals below can only come from the pid check in
  // set_priority. Pid 777 is refused as the caller's own, and 5 is the lowest pid let through.
  fake_renice(0);
  for (uint32_t pid : {0u, 4u, 777u}) {
    got = set_priority(pid, "low", 777, dir);
    ASSERT_FALSE(got.ok()) << pid;
    EXPECT_EQ(got.error(), "not allowed");
  }
  EXPECT_TRUE(set_priority(5, "low", 777, dir).ok());
}

}  // namespace
}  // namespace orlim::sysmon

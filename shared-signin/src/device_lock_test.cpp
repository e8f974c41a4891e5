/*
 * Exercises the device lock on real files: who gets it, when a leftover file may be taken, and
 * what release leaves alone. Most foreign holders are played by writing device.lock by hand and
 * shifting its time with set_age, so a stale file needs no real waiting. The exclusion tests fork
 * processes that record monotonic times around each hold; the parent then sorts the intervals and
 * checks that neighbours do not overlap. Children report a failed acquire with exit code 3 and
 * leave through _exit, which skips the destructors and exit handlers inherited from the parent.
 */
#include "shared-signin/src/device_lock.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "shared-signin/tests/signin_test_support.hpp"

namespace orlim::signin {
namespace {

using namespace std::chrono_literals;
using testing::read_text_file;
using testing::TempDir;
using testing::write_text_file;

using SysClock = std::chrono::system_clock;

// Sets access and modification time to now minus age, so a negative age puts them in the future.
// The nanosecond count is split for timespec: 1,500,000,000 ns becomes 1 s and 500,000,000 ns. A
// symbolic link would be stamped itself, not its target.
void set_age(const std::string& path, std::chrono::seconds age) {
  const auto when = SysClock::now() - age;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  const struct timespec t[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
}

// User plus system time of the whole process, all threads included; 1.2 s user and 0.3 s system
// give 1.5. Only the difference between two calls says what a step cost.
double cpu_seconds() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

TEST(DeviceLock, Staleness) {
  // Read once and passed to every case, so the clock cannot move between building a time and
  // judging it. That is what lets the table pin the strict limit: exactly 20 s is fresh, the
  // smallest step beyond it is stale.
  const auto now = SysClock::now();
  const struct {
    const char* name;
    SysClock::time_point mtime;
    bool stale;
  } cases[] = {
      {"fresh", now - 1s, false},
      {"exactly 20 s", now - 20s, false},
      {"20 s and 1 ns", now - 20s - std::chrono::duration_cast<SysClock::duration>(1ns), true},
      {"21 s", now - 21s, true},
      {"in the future", now + 1h, false},
  };
  for (const auto& c : cases) EXPECT_EQ(lock_file_is_stale(c.mtime, now), c.stale) << c.name;
}

TEST(DeviceLock, AcquireWritesPidAndReleaseRemoves) {
  TempDir tmp;
  const std::string dir = tmp.sub("a/b/signin");
  auto lock = acquire_device_lock(dir, 3s);
  ASSERT_TRUE(lock.ok()) << lock.error();
  ASSERT_TRUE(lock->has_value());
  DeviceLock& held = **lock;
  EXPECT_EQ(held.path(), dir + "/device.lock");
  EXPECT_EQ(read_text_file(held.path()), std::to_string(::getpid()) + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask drops the file type bits, which stat returns in the same field.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  release_device_lock(held);
  EXPECT_FALSE(held.armed());
  EXPECT_NE(::access(held.path().c_str(), F_OK), 0);
  // Another owner's file now has the same name. The guard is disarmed, so the second release must
  // not touch it.
  write_text_file(dir + "/device.lock", "someone else\n");
  release_device_lock(held);  // a second release does nothing
  EXPECT_EQ(read_text_file(dir + "/device.lock"), "someone else\n");
}

TEST(DeviceLock, ReleaseLeavesAFileThatIsNoLongerOurs) {
  TempDir tmp;
  auto lock = acquire_device_lock(tmp.path(), 3s);
  ASSERT_TRUE(lock.ok() && lock->has_value());
  const std::string path = (*lock)->path();
  // A peer judged ours stale, removed it and took the lock.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  // Same path, different file: release has to compare identity rather than the name. The guard
  // still has its own file open, so that inode stays in use and the new file cannot be given the
  // same number.
  write_text_file(path, "999\n");
  release_device_lock(**lock);
  EXPECT_EQ(read_text_file(path), "999\n");
}

// The foreign file is only about 3 s old when the timeout ends, far below the 20 s limit, so
// waiting and giving up is the one right outcome.
TEST(DeviceLock, FreshForeignLockTimesOut) {
  TempDir tmp;
  write_text_file(tmp.sub("device.lock"), "1\n");
  const auto start = std::chrono::steady_clock::now();
  auto lock = acquire_device_lock(tmp.path(), 3s);
  const auto took = std::chrono::steady_clock::now() - start;
  // Timing out is not an error: the result is ok and holds nullopt.
  ASSERT_TRUE(lock.ok());
  EXPECT_FALSE(lock->has_value());
  // The two bounds together say that the call neither gives up early nor overshoots its timeout by
  // more than 200 ms.
  EXPECT_GE(took, 3s);
  EXPECT_LE(took, 3200ms);
  EXPECT_EQ(read_text_file(tmp.sub("device.lock")), "1\n");
}

TEST(DeviceLock, LockInTheFutureIsNeverStale) {
  TempDir tmp;
  write_text_file(tmp.sub("device.lock"), "1\n");
  // A negative age of 3600 s dates the file one hour ahead.
  set_age(tmp.sub("device.lock"), -3600s);
  auto lock = acquire_device_lock(tmp.path(), 300ms);
  ASSERT_TRUE(lock.ok());
  EXPECT_FALSE(lock->has_value());
}

TEST(DeviceLock, StaleLockIsTakenAtOnce) {
  TempDir tmp;
  write_text_file(tmp.sub("device.lock"), "1\n");
  set_age(tmp.sub("device.lock"), 21s);
  const auto start = std::chrono::steady_clock::now();
  auto lock = acquire_device_lock(tmp.path(), 3s);
  // Checked against a 3 s timeout, so a lock that slept before looking at the file's age would
  // show here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
  ASSERT_TRUE(lock.ok() && lock->has_value());
  EXPECT_EQ(read_text_file(tmp.sub("device.lock")), std::to_string(::getpid()) + "\n");
}

TEST(DeviceLock, UnremovableStaleLockDoesNotSpin) {
  TempDir tmp;
  // A directory stands where the lock file belongs: it looks stale at 60 s, yet a plain unlink
  // refuses it, so the loop finds the same obstacle each time round.
  ASSERT_EQ(::mkdir(tmp.sub("device.lock").c_str(), 0700), 0);
  set_age(tmp.sub("device.lock"), 60s);
  const double cpu_before = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  auto lock = acquire_device_lock(tmp.path(), 1s);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(lock.ok());
  EXPECT_FALSE(lock->has_value());
  EXPECT_GE(took, 1s);
  // The wait lasts 1 s of real time; a loop retrying without sleeping would burn nearly all of
  // that as CPU time, well over 0.2 s.
  EXPECT_LT(cpu_seconds() - cpu_before, 0.2);
}

TEST(DeviceLock, DirectoryThatCannotBeCreatedFails) {
  TempDir tmp;
  // A regular file as parent makes creating the directory fail for every user, root included, so
  // the test needs no special rights.
  write_text_file(tmp.sub("file"), "");
  auto lock = acquire_device_lock(tmp.sub("file/signin"), 1s);
  ASSERT_FALSE(lock.ok());
  EXPECT_NE(lock.error().find("(os error"), std::string::npos) << lock.error();
}

TEST(DeviceLock, DirectoryOwnedByAnotherUserFails) {
  // Root may write into the directory whatever its owner or mode, so the refusal expected below
  // has to come from a look at the owner, not from a failed open.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the directory away";
  TempDir tmp;
  const std::string dir = tmp.sub("signin");
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  auto lock = acquire_device_lock(dir, 1s);
  EXPECT_FALSE(lock.ok());
  EXPECT_NE(::access((dir + "/device.lock").c_str(), F_OK), 0);
}

// The /tmp fallback's name can be taken by anyone; ORLIM_SIGNIN_DIR is the user's own.
TEST(DeviceLock, LinkAtTheDirectoryName) {
  const struct {
    const char* name;
    uid_t link_owner;    // 0: this user
    uid_t target_owner;  // 0: this user
    bool acquired;
  } cases[] = {
      {"link planted by another user to one of ours", 65534, 0, false},
      {"our own link, as ORLIM_SIGNIN_DIR may be", 0, 0, true},
      {"our own link to a folder of another user", 0, 65534, false},
  };
  // Collects the cases that need root instead of skipping on the spot: GTEST_SKIP returns from the
  // test, and the case with our own link and folder can run for any user.
  std::string skipped;
  for (const auto& c : cases) {
    if ((c.link_owner != 0 || c.target_owner != 0) && ::geteuid() != 0) {
      skipped += std::string(" ") + c.name + ";";
      continue;
    }
    TempDir tmp;
    const std::string target = tmp.sub("Documents");
    ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
    // mkdir's mode is cut by the umask, for instance to 0700 under 077; chmod sets exactly 0755,
    // so that a changed mode can be told from an unchanged one.
    ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
    if (c.target_owner != 0) {
      ASSERT_EQ(::chown(target.c_str(), c.target_owner, c.target_owner), 0);
    }
    const std::string dir = tmp.sub("orlim-signin-09ba673d");
    ASSERT_EQ(::symlink(target.c_str(), dir.c_str()), 0);
    if (c.link_owner != 0) {
      // lchown changes the owner of the link itself; chown would follow it and give away the
      // target.
      ASSERT_EQ(::lchown(dir.c_str(), c.link_owner, c.link_owner), 0);
    }

    auto lock = acquire_device_lock(dir, 100ms);
    const bool held = lock.ok() && lock->has_value();
    EXPECT_EQ(held, c.acquired) << c.name << ": " << (lock.ok() ? "not acquired" : lock.error());
    struct stat st {};
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    if (c.acquired) {
      // The mode is tightened through the link, from 0755 to 0700 on the folder it points to.
      EXPECT_EQ(st.st_mode & 07777, 0700u) << c.name;
      EXPECT_EQ(::access((target + "/device.lock").c_str(), F_OK), 0) << c.name;
    } else {
      // A refusal must come before any change: the target keeps its mode and gets no lock file.
      EXPECT_EQ(st.st_mode & 07777, 0755u) << c.name << ": the target's mode changed";
      EXPECT_NE(::access((target + "/device.lock").c_str(), F_OK), 0) << c.name;
    }
    if (held) release_device_lock(**lock);
  }
  if (!skipped.empty()) GTEST_SKIP() << "needs root to give a file away:" << skipped;
}

TEST(DeviceLock, HolderKeepsItsFileFresh) {
  TempDir tmp;
  auto lock = acquire_device_lock(tmp.path(), 1s);
  ASSERT_TRUE(lock.ok() && lock->has_value());
  // Unrenewed, the file would be 21.1 s old after the sleep and so past the limit. The sleep also
  // outlasts the 2 s heartbeat period.
  set_age((*lock)->path(), 19s);
  std::this_thread::sleep_for(2100ms);
  keep_device_locks_fresh();
  struct stat st {};
  ASSERT_EQ(::stat((*lock)->path().c_str(), &st), 0);
  EXPECT_LT(std::time(nullptr) - st.st_mtim.tv_sec, 3);
}

TEST(DeviceLock, ProcessesNeverOverlap) {
  TempDir tmp;
  const std::string dir = tmp.sub("signin");
  constexpr int kProcesses = 6;
  constexpr int kRounds = 5;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::ofstream out(tmp.sub("holds-" + std::to_string(p)));
      for (int r = 0; r < kRounds; ++r) {
        // All holds together sleep 6 * 5 * 15 ms = 450 ms, so this timeout is far beyond what
        // waiting in turn should need.
        auto lock = acquire_device_lock(dir, 20s);
        if (!lock.ok() || !lock->has_value()) ::_exit(3);
        // Read after the lock is taken, and its counterpart before release, so each recorded
        // interval lies inside the real hold and an overlap on record is a real one.
        const auto in = std::chrono::steady_clock::now().time_since_epoch().count();
        std::this_thread::sleep_for(15ms);
        const auto outt = std::chrono::steady_clock::now().time_since_epoch().count();
        out << in << " " << outt << "\n";
        // _exit does not flush C++ streams; without this the records would be lost.
        out.flush();
        release_device_lock(**lock);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::pair<long long, long long>> holds;
  for (int p = 0; p < kProcesses; ++p) {
    std::ifstream in(tmp.sub("holds-" + std::to_string(p)));
    for (long long a, b; in >> a >> b;) holds.emplace_back(a, b);
  }
  ASSERT_EQ(holds.size(), static_cast<size_t>(kProcesses * kRounds));
  std::sort(holds.begin(), holds.end());
  // With the holds sorted by start, comparing neighbours is enough: 10-25 then 25-40 passes, 10-25
  // then 20-35 fails.
  for (size_t i = 1; i < holds.size(); ++i) EXPECT_LE(holds[i - 1].second, holds[i].first) << "hold " << i;
}

// A peer that does not take part in our directory lock replaces the stale file with a
// fresh lock of its own between our judgement and our removal: its lock stays.
TEST(DeviceLock, StaleRemovalNeverTakesAwayAnotherFile) {
  TempDir tmp;
  const std::string lock_path = tmp.sub("device.lock");
  write_text_file(lock_path, "dead\n");
  set_age(lock_path, 30s);
  LockHooks hooks;
  // Runs in the gap between judgement and removal, and swaps the stale file for a fresh one of the
  // same name.
  hooks.before_stale_removal = [&] {
    ASSERT_EQ(::unlink(lock_path.c_str()), 0);
    write_text_file(lock_path, "peer\n");
  };
  auto lock = acquire_device_lock(tmp.path(), 200ms, hooks);
  ASSERT_TRUE(lock.ok()) << lock.error();
  // The peer's file is fresh, so the rest of the 200 ms is spent waiting for it in vain.
  EXPECT_FALSE(lock->has_value());
  EXPECT_EQ(read_text_file(lock_path), "peer\n");
  EXPECT_NE(::access(tmp.sub("device.lock.stale").c_str(), F_OK), 0) << "nothing is left aside";
}

using Hold = std::pair<long long, long long>;  // monotonic ns: taken, released

// The monotonic clock is shared by all processes of the machine, so times taken in a child and in
// the parent can be compared.
long long monotonic_ns() {
  struct timespec t {};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Six processes meet a lock left behind by a holder that died; each one that judges it
// stale waits a second before taking it away, which is when a check by name followed by
// an unlink by name lets several in at once.
TEST(DeviceLock, SlowStaleRemovalNeverLetsTwoHoldersIn) {
  TempDir tmp;
  const std::string dir = tmp.sub("signin");
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  constexpr int kProcesses = 6;
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    // Written anew each round, because the last holder of the round before removed the file on
    // release.
    write_text_file(dir + "/device.lock", "12345\n");
    set_age(dir + "/device.lock", 25s);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        LockHooks hooks;
        hooks.before_stale_removal = [] { std::this_thread::sleep_for(1s); };
        auto lock = acquire_device_lock(dir, 20s, hooks);
        if (!lock.ok() || !lock->has_value()) ::_exit(3);
        const long long taken = monotonic_ns();
        std::this_thread::sleep_for(20ms);
        const long long released = monotonic_ns();
        // The temporary stream closes at the end of this statement, so the line is on file before
        // _exit. Opening truncates, which leaves one record per process and round.
        std::ofstream(tmp.sub("holds-" + std::to_string(p))) << taken << " " << released << "\n";
        release_device_lock(**lock);
        ::_exit(0);
      }
      children.push_back(pid);
    }
    for (const pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    std::vector<Hold> holds;
    for (int p = 0; p < kProcesses; ++p) {
      std::ifstream in(tmp.sub("holds-" + std::to_string(p)));
      for (long long a, b; in >> a >> b;) holds.emplace_back(a, b);
    }
    ASSERT_EQ(holds.size(), static_cast<size_t>(kProcesses)) << "round " << round;
    std::sort(holds.begin(), holds.end());
    for (size_t i = 1; i < holds.size(); ++i) {
      ASSERT_LE(holds[i - 1].second, holds[i].first) << "two holders at once in round " << round;
    }
  }
}

// The holder does nothing for longer than the staleness limit (a Secret Service call that
// hangs, an unlock prompt nobody answers); the heartbeat keeps its file fresh, so a peer
// waiting all that time never judges it stale.
TEST(DeviceLock, StalledHolderKeepsItsLock) {
  TempDir tmp;
  const std::string dir = tmp.sub("signin");
  // ready tells the parent that the child holds the lock; done carries the time at which the child
  // let go.
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto lock = acquire_device_lock(dir, 1s);
    if (!lock.ok() || !lock->has_value()) ::_exit(3);
    (void)!::write(ready[1], "x", 1);
    // 5 s past the staleness limit, so only a renewal from outside this sleeping thread can keep
    // the file fresh.
    std::this_thread::sleep_for(25s);
    // Read before the release itself, so a peer that waited properly can only have a later time.
    const long long released = monotonic_ns();
    release_device_lock(**lock);
    (void)!::write(done[1], &released, sizeof released);
    ::_exit(0);
  }
  char byte = 0;
  // Blocks until the child has the lock; otherwise the parent could win the race and never meet a
  // stalled holder.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  // Leaves about 15 s beyond the child's 25 s hold.
  auto lock = acquire_device_lock(dir, 40s);
  const long long taken = monotonic_ns();
  ASSERT_TRUE(lock.ok() && lock->has_value());
  long long released = 0;
  ASSERT_EQ(::read(done[0], &released, sizeof released), static_cast<ssize_t>(sizeof released));
  EXPECT_GE(taken, released) << "the lock was taken from a holder that was still there";
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  release_device_lock(**lock);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

}  // namespace
}  // namespace orlim::signin

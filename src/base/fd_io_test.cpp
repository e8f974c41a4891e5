/*
 * Runs the whole-write functions on real pipes and a temporary file, covering short writes, error
 * texts and the file position.
 */
#include "base/fd_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "base/unique_fd.hpp"

namespace orlim {
namespace {

TEST(FdIo, PipeTakesEveryByteOverManyShortWrites) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  UniqueFd in(p[0]), out(p[1]);
  // Far more than a pipe holds: the writer sees short writes while the reader drains.
  const std::string sent(4 << 20, 'x');
  std::string got;
  // The reader needs its own thread: with nobody draining the pipe, write_all would block once it
  // is full.
  std::thread reader([&] {
    char buf[8192];
    for (ssize_t n; (n = ::read(in.get(), buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  });
  auto w = write_all(out.get(), sent);
  // Closing the write end lets read return 0 and the reader finish; without it the join would wait
  // for ever.
  out.reset();
  reader.join();
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(got.size(), sent.size());
}

TEST(FdIo, FailureIsTheSystemText) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_NONBLOCK), 0);
  UniqueFd in(p[0]), out(p[1]);
  auto w = write_all(out.get(), std::string(1 << 20, 'x'));  // nobody reads: the pipe fills
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error(), "Resource temporarily unavailable (os error 11)");
  // The read end of a pipe is not open for writing, so the very first write fails.
  EXPECT_EQ(write_all(in.get(), std::string_view("x")).error(), "Bad file descriptor (os error 9)");
}

TEST(FdIo, PwriteLeavesThePositionAlone) {
  char name[] = "/tmp/fd-io-XXXXXX";
  UniqueFd fd(::mkstemp(name));
  ASSERT_TRUE(fd.valid());
  ::unlink(name);
  ASSERT_TRUE(write_all(fd.get(), std::string_view("abcdef")));
  ASSERT_TRUE(pwrite_all(fd.get(), "XY", 2));
  // 6 is where write_all left the position; pwrite_all at offset 2 has not changed it.
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 6);
  char buf[7] = {};
  ASSERT_EQ(::pread(fd.get(), buf, 6, 0), 6);
  EXPECT_STREQ(buf, "abXYef");
}

}  // namespace
}  // namespace orlim

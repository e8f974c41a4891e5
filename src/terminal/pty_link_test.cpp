#include "terminal/pty_link.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/terminal_test_fixture.hpp"

namespace orlim {
namespace {

using testing::EventLog;

constexpr const char* kFull = "Resource temporarily unavailable (os error 11)";

std::shared_ptr<PtyLink> make_link(EventLog& log, size_t input_max, uint32_t id = 4,
                                   std::shared_ptr<PtyInputBudget> all_input = nullptr) {
  auto link = PtyLink::create(
      id, log.emitter(),
      PtyLinkBounds{.input_max = input_max, .undelivered_max = size_t{1} << 20, .all_input = std::move(all_input)});
  if (!link) std::abort();
  return *link;
}

struct SocketPair {
  SocketPair() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
    ours = UniqueFd(pair[0]);
    peer = UniqueFd(pair[1]);
  }
  UniqueFd ours, peer;
};

// Everything a non-blocking peer has to read now.
std::string read_now(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

std::vector<std::string> names(const EventLog& log) {
  std::vector<std::string> out;
  for (const auto& [name, payload] : log.events()) out.push_back(name + " " + payload.dump());
  return out;
}

TEST(PtyLink, AWriteIsQueuedWholeOrNotAtAll) {
  EventLog log;
  auto link = make_link(log, 10);
  struct Step {
    const char* data;
    bool accepted;
    size_t queued_after;
  };
  const Step steps[] = {
      {"", true, 0},
      {"abcd", true, 4},
      {"efghijk", false, 4},  // one byte too many: none of it goes in
      {"efghij", true, 10},   // exactly to the bound
      {"x", false, 10},
  };
  for (const auto& step : steps) {
    auto queued = link->queue_input(step.data);
    EXPECT_EQ(queued.ok(), step.accepted) << step.data;
    if (!queued.ok()) {
      EXPECT_EQ(queued.error(), kFull) << step.data;
    }
    EXPECT_EQ(link->queued_input(), step.queued_after) << step.data;
  }

  SocketPair terminal;
  link->write_input(terminal.ours.get());
  EXPECT_EQ(read_now(terminal.peer.get()), "abcdefghij") << "in order, the refused writes left out";
  EXPECT_FALSE(link->has_input());
  EXPECT_TRUE(link->queue_input("0123456789").ok()) << "room again once the terminal took it";

  auto big = make_link(log, 10)->queue_input("0123456789A");
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(), kFull) << "larger than the bound even when empty";
}

TEST(PtyLink, AKillHoldsEveryEventUntilItHasAnswered) {
  struct Row {
    const char* name;
    bool output_ends_while_held;  // the shell left on the hang-up
    bool loop_leaves_while_held;
    std::vector<std::string> at_let_go;  // what goes out when the kill has answered
  };
  const Row rows[] = {
      {"the loop still reads", false, false, {R"(pty-data {"data":"bye","id":4})"}},
      {"the output ended", true, false, {R"(pty-data {"data":"bye","id":4})", R"(pty-exit {"id":4})"}},
      {"the loop has left", false, true, {R"(pty-data {"data":"bye","id":4})", R"(pty-exit {"id":4})"}},
  };
  for (const auto& row : rows) {
    EventLog log;
    auto link = make_link(log, 100);
    ASSERT_TRUE(link->queue_input("queued").ok());
    link->send_data("before");
    link->hold();
    EXPECT_EQ(link->queued_input(), 0u) << row.name;
    EXPECT_TRUE(link->held()) << row.name;
    link->send_data("bye");  // read just before the loop saw the hold
    if (row.output_ends_while_held) link->end_output();
    if (row.loop_leaves_while_held) link->loop_done();
    EXPECT_EQ(names(log), std::vector<std::string>{R"(pty-data {"data":"before","id":4})"}) << row.name;

    link->let_go();
    EXPECT_TRUE(link->draining()) << row.name;
    std::vector<std::string> expected{R"(pty-data {"data":"before","id":4})"};
    expected.insert(expected.end(), row.at_let_go.begin(), row.at_let_go.end());
    EXPECT_EQ(names(log), expected) << row.name;
    // The loop's own end, then anything late: one exit in all, and nothing after it.
    link->end_output();
    link->send_data("after");
    link->loop_done();
    link->let_go();
    EXPECT_EQ(names(log), (std::vector<std::string>{R"(pty-data {"data":"before","id":4})",
                                                    R"(pty-data {"data":"bye","id":4})", R"(pty-exit {"id":4})"}))
        << row.name;
  }
}

TEST(PtyLink, AKillAfterTheExitSendsNothingMore) {
  EventLog log;
  auto link = make_link(log, 100);
  link->end_output();
  link->hold();
  EXPECT_FALSE(link->held());
  link->send_data("late");
  link->let_go();
  EXPECT_EQ(names(log), (std::vector<std::string>{R"(pty-exit {"id":4})"}));
}

TEST(PtyLink, TheEndOfOutputSendsOneExitAndRefusesInput) {
  EventLog log;
  auto link = make_link(log, 100);
  ASSERT_TRUE(link->queue_input("never taken").ok());
  link->end_output();
  EXPECT_EQ(link->queued_input(), 0u);
  auto late = link->queue_input("x");
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "Input/output error (os error 5)");
  EXPECT_TRUE(link->queue_input("").ok()) << "an empty write writes nothing, so nothing fails";
  link->end_output();
  link->loop_done();
  EXPECT_EQ(names(log), (std::vector<std::string>{R"(pty-exit {"id":4})"}));
}

TEST(PtyLink, InputQueuedOverAllSessionsHasOneBound) {
  EventLog log;
  auto all = std::make_shared<PtyInputBudget>(25);
  auto a = make_link(log, 10, 1, all);
  auto b = make_link(log, 10, 2, all);
  auto c = make_link(log, 10, 3, all);
  struct Step {
    const char* name;
    std::shared_ptr<PtyLink> link;
    const char* data;
    bool accepted;
    size_t all_after;
  };
  const Step steps[] = {
      {"a fills its own queue", a, "0123456789", true, 10},
      {"b fills its own queue", b, "0123456789", true, 20},
      {"c: one byte past the bound, though its queue is empty", c, "012345", false, 20},
      {"c: exactly to the bound", c, "01234", true, 25},
      {"a small write to another session, when full", b, "x", false, 25},
  };
  for (const auto& step : steps) {
    auto queued = step.link->queue_input(step.data);
    EXPECT_EQ(queued.ok(), step.accepted) << step.name;
    if (!queued.ok()) {
      EXPECT_EQ(queued.error(), kFull) << step.name;
    }
    EXPECT_EQ(all->used(), step.all_after) << step.name;
  }
  EXPECT_EQ(c->queued_input(), 5u) << "the refused write left nothing";

  // Bytes leave the count when the terminal takes them...
  SocketPair terminal;
  a->write_input(terminal.ours.get());
  EXPECT_EQ(read_now(terminal.peer.get()), "0123456789");
  EXPECT_EQ(all->used(), 15u);
  EXPECT_TRUE(b->queue_input("").ok());
  // ...and when a kill, the end of the output, a failed write or the link's end drops a
  // queue.
  ASSERT_TRUE(a->queue_input("abc").ok());
  EXPECT_EQ(all->used(), 18u);
  b->hold();
  EXPECT_EQ(all->used(), 8u);
  c->end_output();
  EXPECT_EQ(all->used(), 3u);
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  a->write_input(read_end.get());  // not writable
  EXPECT_EQ(all->used(), 0u);
  auto d = make_link(log, 10, 5, all);
  ASSERT_TRUE(d->queue_input("left").ok());
  EXPECT_EQ(all->used(), 4u);
  d.reset();
  EXPECT_EQ(all->used(), 0u);
}

TEST(PtyLink, AFailedWriteDropsTheQueueAndIsAnsweredAfterwards) {
  EventLog log;
  auto link = make_link(log, 100);
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  ASSERT_TRUE(link->queue_input("abc").ok());
  link->write_input(read_end.get());  // not writable
  EXPECT_FALSE(link->has_input());
  auto next = link->queue_input("d");
  ASSERT_FALSE(next.ok());
  EXPECT_EQ(next.error(), "Bad file descriptor (os error 9)");
}

TEST(PtyLink, OutputInFlightIsBoundedUntilThePagesTakeIt) {
  EventLog log;
  log.hold();
  auto link = PtyLink::create(1, log.emitter(), PtyLinkBounds{.input_max = 100, .undelivered_max = 200});
  ASSERT_TRUE(link.ok());
  EXPECT_TRUE((*link)->output_room()) << "nothing in flight";
  (*link)->send_data(std::string(150, 'a'));  // with its fixed cost, past the bound
  EXPECT_FALSE((*link)->output_room());
  log.release();
  EXPECT_TRUE((*link)->output_room()) << "given back when taken";
}

}  // namespace
}  // namespace orlim

/*
 * These tests drive the session loop on a worker thread with no shell behind it, so the child is
 * absent from the start and the loop ends as soon as its output does. A pipe serves where only
 * output matters; a socket pair serves where input, a kill or an open far side is tested. The test
 * writes at the far end, the loop turns the bytes into events, and an EventLog collects them, or
 * holds them back to play pages that take nothing. Expectations about the complete output come
 * after the exit event or after joining the loop, because before that more may still arrive.
 */
#include "terminal/pty_output.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "terminal/terminal_test_fixture.hpp"

namespace orlim {
namespace {

using testing::EventLog;

// A blocking pipe. The read end is moved into the loop; resetting the write end is what the loop
// sees as end of file.
struct Pipe {
  Pipe() {
    int fds[2];
    // An ASSERT needs to return from its function, which a constructor does not allow, so a failed
    // setup aborts instead.
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    read_end = UniqueFd(fds[0]);
    write_end = UniqueFd(fds[1]);
  }
  UniqueFd read_end, write_end;
};

// The session loop over a pipe: output only, no shell.
void run_loop(UniqueFd output, uint32_t id, fw::EventEmitter emit, size_t undelivered_max) {
  // The input bound plays no part here because nothing is queued; only the allowance for
  // undelivered output varies between tests.
  auto link = PtyLink::create(id, std::move(emit), PtyLinkBounds{.input_max = 1024, .undelivered_max = undelivered_max});
  ASSERT_TRUE(link.ok()) << link.error();
  pty_session_loop(std::move(output), UniqueFd(), *link);
}

// Counts empty data events too, which the split-character rows depend on.
size_t data_events(const std::vector<std::pair<std::string, nlohmann::json>>& events) {
  size_t n = 0;
  for (const auto& [name, payload] : events) n += name == "pty-data";
  return n;
}

// One pass per row: write a chunk, wait for its event, write the next, then close the pipe and
// compare the whole list of events.
TEST(PtyOutput, CharactersAreNeverSplitBetweenEvents) {
  struct Row {
    const char* name;
    std::vector<std::string> reads;  // each written once the previous one has become an event
    std::vector<std::string> events;
  };
  // A read that holds only a cut-off character still makes an event, with empty data: C3 alone has
  // a sendable length of 0, so "" goes out and C3 waits for A9. In the row FF 61 C3 the first
  // problem is FF, which is no cut-off character, so the whole text goes at once and the final C3
  // becomes U+FFFD as well. The literals are split after \xFF because a following a, b or c would
  // be read as more hex digits.
  const Row rows[] = {
      {"e-acute across two reads", {"\xC3", "\xA9"}, {"", "\xC3\xA9"}},
      {"invalid byte then text", {"\xFF" "abc"}, {"\xEF\xBF\xBD" "abc"}},
      {"invalid byte first keeps nothing back", {"\xFF" "a\xC3"}, {"\xEF\xBF\xBD" "a\xEF\xBF\xBD"}},
      {"emoji split 1+3", {"\xF0", "\x9F\x98\x80"}, {"", "\xF0\x9F\x98\x80"}},
      {"emoji split 3+1", {"\xF0\x9F\x98", "\x80"}, {"", "\xF0\x9F\x98\x80"}},
      {"text before a cut character goes at once", {"x\xE2\x82", "\xAC y"}, {"x", "\xE2\x82\xAC y"}},
      {"a wrong continuation at the end is invalid, not cut", {"\xE0\x80"}, {"\xEF\xBF\xBD\xEF\xBF\xBD"}},
      {"a cut character at the end of input is dropped", {"ab\xC3"}, {"ab"}},
  };
  for (const auto& row : rows) {
    Pipe pipe;
    EventLog log;
    std::thread reader(
        [&] { run_loop(std::move(pipe.read_end), 7, log.emitter(), size_t{4} << 20); });
    for (size_t i = 0; i < row.reads.size(); ++i) {
      ASSERT_EQ(::write(pipe.write_end.get(), row.reads[i].data(), row.reads[i].size()),
                static_cast<ssize_t>(row.reads[i].size()));
      // Without this wait two chunks could sit in the pipe together and be taken by one read, and
      // the split under test would never happen.
      ASSERT_TRUE(log.wait_for([&](const auto& ev) { return data_events(ev) == i + 1; })) << row.name;
    }
    // End of file makes the loop drop the bytes it still holds back, which is why "ab" and C3 give
    // only "ab".
    pipe.write_end.reset();
    ASSERT_TRUE(log.wait_exit(7)) << row.name;
    reader.join();

    std::vector<std::string> data;
    const auto events = log.events();
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i].first == "pty-data") data.push_back(events[i].second.at("data").get<std::string>());
      if (events[i].first == "pty-exit") {
        EXPECT_EQ(i, events.size() - 1) << row.name << ": exit comes last, once";
      }
    }
    EXPECT_EQ(data, row.events) << row.name;
  }
}

// Compares the serialized text, so the names, the order of the keys and the absence of further
// fields are all fixed.
TEST(PtyOutput, PayloadsAreDataThenId) {
  Pipe pipe;
  EventLog log;
  std::thread reader([&] { run_loop(std::move(pipe.read_end), 3, log.emitter(), size_t{4} << 20); });
  ASSERT_EQ(::write(pipe.write_end.get(), "hi", 2), 2);
  pipe.write_end.reset();
  ASSERT_TRUE(log.wait_exit(3));
  reader.join();
  const auto events = log.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "pty-data");
  EXPECT_EQ(events[0].second.dump(), R"({"data":"hi","id":3})");
  EXPECT_EQ(events[1].first, "pty-exit");
  EXPECT_EQ(events[1].second.dump(), R"({"id":3})");
}

// Checks both halves of flow control: with the page taking nothing the loop stops reading, and
// after the release the full text still arrives.
TEST(PtyOutput, UndeliveredOutputIsBoundedAndNothingIsLost) {
  constexpr size_t kMax = 64 * 1024;
  Pipe pipe;
  EventLog log;
  log.hold();  // the page takes nothing for now
  std::thread reader([&] { run_loop(std::move(pipe.read_end), 1, log.emitter(), kMax); });
  std::string sent;
  // Numbered lines make a lost, doubled or swapped piece show up in the comparison.
  for (int i = 0; sent.size() < 1024 * 1024; ++i) sent += "line " + std::to_string(i) + "\n";
  // The writer needs its own thread: once the loop stops reading, the blocking pipe fills and
  // write waits until the release.
  std::thread writer([&] {
    size_t done = 0;
    while (done < sent.size()) {
      const ssize_t n = ::write(pipe.write_end.get(), sent.data() + done, sent.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    pipe.write_end.reset();
  });
  // The reader fills its allowance and then stops reading.
  ASSERT_TRUE(log.wait_for([&](const auto& ev) { return EventLog::data_of(ev, 1).size() >= kMax / 2; }));
  // Gives a loop that ignores its allowance time to run past it; the size is only meaningful once
  // reading has settled.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Room is checked before a read, not after, so one read may pass the limit by a buffer: 65536 +
  // 16384 = 81920 bytes.
  EXPECT_LE(log.output(1).size(), kMax + kPtyReadBuffer);
  EXPECT_EQ(EventLog::count(log.events(), "pty-exit", 1), 0u);

  log.release();
  ASSERT_TRUE(log.wait_exit(1));
  writer.join();
  reader.join();
  EXPECT_EQ(log.output(1), sent) << "in order and complete";
}

TEST(PtyOutput, FailedSendsDoNotStopTheReader) {
  Pipe pipe;
  std::vector<std::string> names;
  std::mutex mu;
  // Fails without calling the completion callback, so the loop cannot count on that callback to
  // get its allowance back.
  fw::EventEmitter failing = [&](const std::string& name, const nlohmann::json&, std::function<void()>) {
    std::lock_guard lock(mu);
    names.push_back(name);
    return Result<void>(Error{"the event loop is not running"});
  };
  std::thread reader([&] { run_loop(std::move(pipe.read_end), 1, failing, 100); });
  // Far more than the allowance: a failed send must give its share back.
  for (int i = 0; i < 50; ++i) {
    // Fifty writes of 10 bytes make 500 against an allowance of 100. If failed sends kept their
    // share, the loop would stop reading and the join below would hang.
    ASSERT_EQ(::write(pipe.write_end.get(), "0123456789", 10), 10);
  }
  pipe.write_end.reset();
  reader.join();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "pty-exit");
}

// The loop's end of a socket pair stands in for the terminal: a peer that takes input
// when it likes and never goes away.
struct Peer {
  Peer() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);  // like the master and its clones
    loop_end = UniqueFd(fds[0]);
    peer_end = UniqueFd(fds[1]);
  }
  UniqueFd loop_end, peer_end;
};

// Queues about 3 MiB before the peer reads a byte, so most of it has to wait in the link and go
// out piece by piece as the socket takes it.
TEST(PtySessionLoop, QueuedInputReachesALateReaderInOrder) {
  Peer peer;
  EventLog log;
  // Shared with the link so that the test can watch the count fall back to zero.
  auto all_input = std::make_shared<PtyInputBudget>(size_t{4} << 20);
  auto link = PtyLink::create(
      1, log.emitter(),
      PtyLinkBounds{.input_max = size_t{4} << 20, .undelivered_max = size_t{1} << 20, .all_input = all_input});
  ASSERT_TRUE(link.ok());
  std::thread loop([&] { pty_session_loop(std::move(peer.loop_end), UniqueFd(), *link); });
  // Far more than the socket holds, in writes of many sizes, before anything is read.
  std::string sent;
  for (int i = 0; sent.size() < (size_t{3} << 20); ++i) {
    // The filler length runs from 0 to 976, so the boundaries between writes fall at shifting
    // places in the socket's buffer.
    const std::string part = std::to_string(i) + ":" + std::string(static_cast<size_t>(i % 977), 'x') + "\n";
    ASSERT_TRUE((*link)->queue_input(part).ok()) << i;
    sent += part;
  }
  std::string got;
  char buf[8192];
  while (got.size() < sent.size()) {
    const ssize_t n = ::read(peer.peer_end.get(), buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_TRUE(got == sent) << "all of it, in order";
  // The loop gives the bytes back once its write has returned, maybe after they were read.
  for (int i = 0; i < 1000 && all_input->used() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(all_input->used(), 0u) << "every byte the terminal took has left the count";
  (*link)->hold();
  (*link)->let_go();
  // The peer's end is still open, so end of file never comes; the hold and its letting go are what
  // end the loop.
  loop.join();
}

// In all four rows the peer stays open, so the loop has to leave by its own rule for a kill and
// not because of end of file.
TEST(PtySessionLoop, AKillEndsTheLoopAfterTheLastOutputWhateverHoldsTheOtherSide) {
  constexpr size_t kLastOutputMax = 64 * 1024;
  struct Row {
    const char* name;
    bool pages_full;   // the pages take nothing, so the loop has stopped reading
    bool input_stuck;  // input queued that the peer never takes
    bool job_floods;   // something on the other side writes for ever
  };
  const Row rows[] = {
      {"idle", false, false, false},
      {"output held back", true, false, false},
      {"input stuck", false, true, false},
      {"a job that writes for ever", false, false, true},
  };
  for (const auto& row : rows) {
    Peer peer;
    EventLog log;
    if (row.pages_full) log.hold();
    auto link = PtyLink::create(
        9, log.emitter(),
        PtyLinkBounds{.input_max = size_t{8} << 20, .undelivered_max = 4096, .last_output_max = kLastOutputMax});
    ASSERT_TRUE(link.ok());
    std::thread loop([&] { pty_session_loop(std::move(peer.loop_end), UniqueFd(), *link); });
    ASSERT_EQ(::write(peer.peer_end.get(), "hello", 5), 5);
    // Proves that the loop is running and has sent something before the hold is placed.
    ASSERT_TRUE(log.wait_output(9, "hello")) << row.name;
    if (row.pages_full) {
      // Twice the allowance of 4096 bytes, which uses up the room while the log is held.
      const std::string more(8192, 'm');
      ASSERT_EQ(::write(peer.peer_end.get(), more.data(), more.size()), static_cast<ssize_t>(more.size()));
    }
    if (row.input_stuck) {
      // 4 MiB fits the queue's bound of 8 MiB but is far more than the socket takes, so input is
      // still waiting when the kill comes.
      ASSERT_TRUE((*link)->queue_input(std::string(size_t{4} << 20, 'i')).ok()) << row.name;
    }
    (*link)->hold();
    const size_t at_hold = log.events().size();
    // Output up to here belongs to the time before the kill; what comes later is measured from
    // this point.
    const size_t before_last = log.output(9).size();
    // The shell's last words, while the kill waits for it to leave.
    ASSERT_EQ(::write(peer.peer_end.get(), "bye", 3), 3);
    std::atomic<bool> flooding = row.job_floods;
    std::thread job([&] {
      const std::string tick(1024, 't');
      // Once the loop closes its end, send fails and ends this thread; MSG_NOSIGNAL keeps that
      // failure from raising SIGPIPE and ending the test program.
      while (flooding && ::send(peer.peer_end.get(), tick.data(), tick.size(), MSG_NOSIGNAL) > 0) {
      }
    });
    EXPECT_EQ(log.events().size(), at_hold) << row.name << ": nothing before the answer";
    (*link)->let_go();
    // Joined before the flood is switched off: the loop must stop because of its bound, not
    // because the writer went quiet.
    loop.join();  // while the peer still holds its end
    flooding = false;
    job.join();
    log.release();

    const auto events = log.events();
    EXPECT_EQ(events.back(), (std::pair<std::string, nlohmann::json>{"pty-exit", {{"id", 9}}})) << row.name;
    EXPECT_EQ(EventLog::count(events, "pty-exit", 9), 1u) << row.name;
    const std::string last = log.output(9).substr(before_last);
    EXPECT_NE(last.find("bye"), std::string::npos) << row.name;
    // In the flooding row ticks follow "bye", so there it only has to be present; in the others it
    // must be the very end.
    if (!row.job_floods) {
      EXPECT_TRUE(last.ends_with("bye")) << row.name << ": " << last.size() << " bytes last";
    }
    // The drain compares its total with the bound before a read, so the last read can carry it
    // past 65536; the limit here, 98304, leaves two buffers for that.
    EXPECT_LE(last.size(), kLastOutputMax + 2 * kPtyReadBuffer) << row.name;
    EXPECT_EQ((*link)->wake_fd(), -1) << row.name << ": the loop's descriptors are closed";
  }
}

}  // namespace
}  // namespace orlim

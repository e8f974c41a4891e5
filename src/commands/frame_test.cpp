/*
 * Builds commands with the frame, calls them against a fake app and checks which step answers, how
 * a body's result turns into a reply, what a throw becomes and in what order queued bodies run.
 * Calls are made by hand as invocations whose responder records what it is given, so the checks
 * read recorded answers, not return values. A body on the calling thread has answered by the time
 * `run` returns; one on the queue or the pool must be waited for. Frames keep a reference to their
 * shell, so each shell is declared before its commands.
 */
#include "commands/frame.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "framework/runtime.hpp"

#include "testing/fakes.hpp"

namespace orlim::commands {
namespace {

using fw::testing::FakeApp;

// Managed state for the probe's first step; an app whose registry lacks one makes that step fail.
struct Counter {
  int calls = 0;
};

// Collects every answer of the calls made through it, in the order they came.
struct Answers {
  // Guards `got`, because queued and pool bodies answer from other threads.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> got;

  // The responder keeps a pointer to this object, so it must outlive every call made through it.
  // `payload` must be valid JSON, or parsing throws here, before the frame sees anything.
  fw::Invocation call(const char* command, const char* payload, std::shared_ptr<FakeApp> app) {
    fw::Invocation inv;
    inv.command = command;
    inv.payload.value = json::parse(payload);
    inv.app = std::move(app);
    inv.responder = fw::Responder([this](Result<json> r) {
      std::lock_guard lock(mu);
      // An error gets "! " in front, which no JSON text begins with, so an error "busy" and a JSON
      // string "busy" stay distinct.
      got.push_back(r ? r->dump() : "! " + r.error());
      // Notified with the lock still held: the waiter cannot return and destroy this object before
      // the notification has been made.
      cv.notify_all();
    });
    return inv;
  }
  // Counts answers since the object was made, not new ones: after one answer, the next call is
  // awaited with 2. False means that 20 seconds passed first.
  bool wait_for(size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return got.size() >= n; });
  }
};

// The frame's order: state, then the arguments in their listed order, then the gate,
// then the body; the first failing step answers.
TEST(Frame, FirstFailingStepAnswersInOrder) {
  ShellContext shell("https://app.orlim.example/app/terminal");
  int bodies = 0;
  const Gate terminal_only = [](const Call& call) -> Result<void> {
    if (call.shell.panel.find("/app/terminal") == std::string::npos) return Error{"closed"};
    return {};
  };
  // The listed order is the order under test: the state, then `cols`, then `name`.
  Command cmd = command(shell, "probe", Runs::Now, args(state<Counter>("state"), u16("cols"), text("name")),
                        terminal_only,
                        [&bodies](const Call& call, std::shared_ptr<Counter> counter, uint16_t cols,
                                  std::string name) -> Result<json> {
                          ++bodies;
                          ++counter->calls;
                          // JSON objects keep their keys sorted, so the dump has `command` between
                          // `cols` and `name`, whatever order is written here.
                          return json{{"cols", cols}, {"name", name}, {"command", call.command}};
                        });
  struct Row {
    const char* name;
    bool with_state;
    const char* payload;
    std::string answer;
  };
  // The first two rows break more than one step, so the answer shows which step came first:
  // without state, the bad `cols` goes unmentioned; with `cols` at -1, the absent `name` does.
  const Row rows[] = {
      {"no state before bad arguments", false, R"({"cols":"x"})",
       "! state not managed for field `state` on command `probe`. You must call `.manage()` before using this "
       "command"},
      {"first argument before the second", true, R"({"cols":-1})",
       "! invalid args `cols` for command `probe`: invalid value: integer `-1`, expected u16"},
      {"second argument", true, R"({"cols":80})",
       "! invalid args `name` for command `probe`: command probe missing required key name"},
      {"all steps pass", true, R"({"cols":80,"name":"a"})", R"({"cols":80,"command":"probe","name":"a"})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh app for each row, so state managed for one row cannot satisfy the step of another.
    auto app = std::make_shared<FakeApp>();
    if (row.with_state) app->registry.manage(std::make_shared<Counter>());
    Answers answers;
    cmd.run(answers.call("probe", row.payload, app));
    // Nothing to wait for, since the body runs inside `run`. The exact count also catches a call
    // answered twice.
    ASSERT_EQ(answers.got.size(), 1u);
    EXPECT_EQ(answers.got[0], row.answer);
  }
  // Of the four rows, just the last passes every step.
  EXPECT_EQ(bodies, 1);

  // A closed gate comes after the arguments and keeps the body from running.
  ShellContext elsewhere("https://app.orlim.example/app/remote-sensing");
  Command closed = command(elsewhere, "probe", Runs::Now, args(text("name")), terminal_only,
                           [&bodies](const Call&, std::string) -> Result<json> {
                             ++bodies;
                             return json(nullptr);
                           });
  Answers answers;
  auto app = std::make_shared<FakeApp>();
  // The gate is closed for both calls, but `{}` fails on `name` before the gate is asked; the
  // second call gets past its arguments and meets "closed".
  closed.run(answers.call("probe", "{}", app));
  closed.run(answers.call("probe", R"({"name":"a"})", app));
  EXPECT_EQ(answers.got, (std::vector<std::string>{
                             "! invalid args `name` for command `probe`: command probe missing required key name",
                             "! closed"}));
  EXPECT_EQ(bodies, 1);
}

TEST(Frame, TypedOutcomesBecomeReplies) {
  EXPECT_EQ(as_reply(Result<void>())->dump(), "null");
  // The largest 64-bit value: a detour through a double would round it to 18446744073709551616.
  EXPECT_EQ(as_reply(Result<uint64_t>(uint64_t{18446744073709551615u}))->dump(), "18446744073709551615");
  EXPECT_EQ(as_reply(Result<std::string>(std::string("/tmp/a")))->dump(), "\"/tmp/a\"");
  EXPECT_EQ(as_reply(Result<bool>(Error{"busy"})).error(), "busy");
}

TEST(Frame, ABodyMayAnswerTheTextItWrote) {
  ShellContext shell("https://app.orlim.example/app/terminal");
  const fw::ReplyText written = fw::ReplyText::of_value(R"({"a":1})");
  // One body returns the bare text type, the other a Result of it; the frame picks the text path
  // by the return type, so both forms are covered.
  Command cmd = command(shell, "probe", Runs::Now, args(), no_gate, [written](const Call&) { return written; });
  Command refused = command(shell, "probe", Runs::Now, args(), no_gate,
                            [](const Call&) -> Result<fw::ReplyText> { return Error{"busy"}; });
  auto app = std::make_shared<FakeApp>();
  std::vector<std::shared_ptr<const std::string>> texts;
  std::vector<std::string> errors;
  const auto invocation = [&] {
    fw::Invocation inv;
    inv.command = "probe";
    inv.app = app;
    // Two receivers: the first takes JSON values and errors, the second takes ready text. A text
    // reply sent through JSON would land in `errors`.
    inv.responder = fw::Responder([&](Result<json> r) { errors.push_back(r ? r->dump() : r.error()); },
                                  [&](fw::ReplyText t) { texts.push_back(t.wire()); });
    return inv;
  };
  cmd.run(invocation());
  refused.run(invocation());
  ASSERT_EQ(texts.size(), 1u);
  // Compares pointers, not characters: the reply must share the body's string, and an equal copy
  // would fail.
  EXPECT_EQ(texts[0], written.wire()) << "handed on as it is";
  EXPECT_EQ(errors, std::vector<std::string>{"busy"});
}

// A throw out of a body, wherever the body runs, answers its call with the throw's kind
// and a log line that holds neither the arguments nor a reply; the next call is served.
TEST(Frame, AThrowingBodyAnswersItsKindAndTheShellGoesOn) {
  ShellContext shell("https://app.orlim.example/app/terminal");
  // Each fault throws in a different way. The missing JSON key is the password itself, and the
  // library puts the key into its exception text, so logging that text would show up in the check
  // of standard error.
  auto body = [](const Call&, std::string fault, std::string) -> Result<json> {
    if (fault == "json type") return json(json("hunter2").get<int>());
    if (fault == "no memory") throw std::bad_alloc();
    if (fault == "json at") return json::object().at("hunter2");
    if (fault == "vector at") return json(std::vector<int>{}.at(3));
    return json("served");
  };
  auto steps = args(text("fault"), text("password"));
  const Command inline_cmd = command(shell, "probe", Runs::Now, steps, no_gate, body);
  const Command queued_cmd = queued_command(shell, SerialQueue::create(), "probe", steps, no_gate, body);
  struct Where {
    const char* name;
    std::function<void(fw::Invocation&&)> run;
  };
  const Where places[] = {
      {"on the calling thread", inline_cmd.run},
      {"on the family's queue", queued_cmd.run},
      {"as a task on the worker pool",
       [&](fw::Invocation&& inv) {
         // A std::function needs a copyable callable and the invocation carries move-only parts,
         // so it travels in a shared block.
         auto call = std::make_shared<fw::Invocation>(std::move(inv));
         ASSERT_TRUE(fw::Runtime::get().spawn([&, call] { inline_cmd.run(std::move(*call)); }).ok());
       }},
  };
  // The JSON and the vector lookups throw unrelated exception types, yet both must give the same
  // kind.
  const std::pair<const char*, const char*> faults[] = {
      {"json type", "a value of the wrong type"},
      {"no memory", "out of memory"},
      {"json at", "a missing or out-of-range value"},
      {"vector at", "a missing or out-of-range value"},
  };
  auto app = std::make_shared<FakeApp>();
  for (const auto& where : places) {
    for (const auto& [fault, kind] : faults) {
      SCOPED_TRACE(std::string(where.name) + ", " + fault);
      Answers answers;
      const std::string payload = json{{"fault", fault}, {"password", "hunter2"}}.dump();
      ::testing::internal::CaptureStderr();
      where.run(answers.call("probe", payload.c_str(), app));
      // The log line is written before the call is rejected, so once the answer is here the
      // captured output is complete.
      ASSERT_TRUE(answers.wait_for(1));
      // Equality with the whole output, so a second line or a leaked "hunter2" would fail.
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string("[orlim] command probe failed: ") + kind + "\n");
      EXPECT_EQ(answers.got[0], std::string("! command probe failed: ") + kind);
      where.run(answers.call("probe", R"({"fault":"none","password":"x"})", app));
      // The failed call's answer is still counted, hence 2.
      ASSERT_TRUE(answers.wait_for(2));
      EXPECT_EQ(answers.got[1], R"("served")");
    }
  }
}

// Queued bodies leave the calling thread at once and answer one at a time, in the order
// the calls came, even when an earlier one takes longer.
TEST(SerialQueue, BodiesRunOneAtATimeInCallOrder) {
  ShellContext shell("https://app.orlim.example/app/file-manager");
  auto queue = SerialQueue::create();
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> ran_on_caller{false};
  Command slow = queued_command(shell, queue, "slow", args(u32("ms")), no_gate,
                                [&](const Call&, uint32_t ms) -> Result<json> {
                                  if (std::this_thread::get_id() == caller) ran_on_caller = true;
                                  // fetch_add returns the count before this body, so anything but
                                  // 0 means that another one is still inside.
                                  if (running.fetch_add(1) != 0) overlapped = true;
                                  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                                  running.fetch_sub(1);
                                  return json(ms);
                                });
  Answers answers;
  auto app = std::make_shared<FakeApp>();
  // The 60 ms body goes first, so the 1 ms one would overtake it if they ran side by side. It also
  // gives the loop time to reach "x", which fails in the steps and is not queued.
  for (const char* payload : {R"({"ms":60})", R"({"ms":1})", R"({"ms":"x"})", R"({"ms":20})", R"({"ms":0})"})
    slow.run(answers.call("slow", payload, app));
  // The argument error is answered by the caller, before any queued body is done.
  {
    // Queued bodies may be answering at this moment, so `got` is read under its lock.
    std::lock_guard lock(answers.mu);
    ASSERT_GE(answers.got.size(), 1u);
    EXPECT_EQ(answers.got[0], "! invalid args `ms` for command `slow`: invalid type: a string, expected u32");
  }
  // Four queued bodies and one argument error. The bodies use locals of this test, so all must
  // have answered before it ends.
  ASSERT_TRUE(answers.wait_for(5));
  EXPECT_EQ(answers.got, (std::vector<std::string>{
                             "! invalid args `ms` for command `slow`: invalid type: a string, expected u32", "60",
                             "1", "20", "0"}));
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(ran_on_caller);
}

}  // namespace
}  // namespace orlim::commands

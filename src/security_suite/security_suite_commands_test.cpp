/*
 * Calls the suite's commands through the family table the way a page would, with a fake app, a
 * chosen panel address and an environment that points into the scratch folder. Bodies run on
 * queues, so replies come back through a responder into Answers, and the tests wait there before
 * they compare. The state lives in the fake app's registry, so calls that share an app see each
 * other's changes. The search path is a scratch bin folder, empty unless a test puts a program
 * there.
 */
#include "security_suite/security_suite_commands.hpp"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "commands/frame.hpp"
#include "security_suite/protection_settings.hpp"
#include "security_suite/security_suite_state.hpp"
#include "security_suite/tests/fixture.hpp"
#include "testing/fakes.hpp"

namespace orlim {
namespace {

using fw::testing::FakeApp;
using nlohmann::json;
using security::SecurityState;

// The two addresses differ only in the path segment after /app/, so that segment alone decides
// between the gate's two outcomes.
const char* const kSuitePanel = "https://app.orlim.example/app/security-suite?standalone=1";
const char* const kOtherPanel = "https://app.orlim.example/app/remote-sensing?standalone=1";

// Answers of the calls made through it, in the order they arrived.
struct Answers {
  // Guards got, which the responder fills while the test's thread may be waiting or counting.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> got;

  // The responder keeps a pointer to this object, so an Answers must outlive the calls made
  // through it; waiting for their answers before leaving the scope sees to that. Errors get a "! "
  // prefix, which no JSON text starts with, so they can't be mistaken for a reply.
  fw::Invocation call(const std::string& command, const std::string& payload, std::shared_ptr<FakeApp> app) {
    fw::Invocation inv;
    inv.command = command;
    inv.payload.value = json::parse(payload);
    inv.app = std::move(app);
    inv.responder = fw::Responder([this](Result<json> r) {
      std::lock_guard lock(mu);
      got.push_back(r ? r->dump() : "! " + r.error());
      cv.notify_all();
    });
    return inv;
  }
  // Waits until at least n answers are in and gives false after 20 seconds. The predicate also
  // covers answers that came before the wait began, whose notification is already gone.
  bool wait_for(size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return got.size() >= n; });
  }
  size_t count() {
    std::lock_guard lock(mu);
    return got.size();
  }
};

class SuiteFrame : public security::testing::ScratchTest {
 protected:
  // bin is created, but quarantine is only named, so a test can tell from its existence whether a
  // command got as far as making it.
  SecuritySuiteEnv env() {
    return SecuritySuiteEnv{path("quarantine"), "https://app.orlim.test/clamav", mkdir("bin"),
                            [home = dir_] { return std::optional<std::string>(home); }};
  }
  // One call through the family's table; answers its reply or "! {error}".
  std::string run(commands::ShellContext& shell, std::shared_ptr<FakeApp> app, const std::string& command,
                  const std::string& payload) {
    // Every run builds a new family with new queues. Waiting for the answer is what keeps
    // successive runs in order, not a shared queue.
    commands::Family family = security_suite_family(shell, env());
    const commands::Command* c = commands::find_command(family, command);
    if (c == nullptr) return "no such command";
    Answers answers;
    c->run(answers.call(command, payload, std::move(app)));
    if (!answers.wait_for(1)) return "no answer";
    return answers.got[0];
  }
  // Registers the state by hand, whatever the panel, so that a call from another panel gets past
  // the state step and reaches the gate.
  static std::shared_ptr<FakeApp> app_with_state() {
    auto app = std::make_shared<FakeApp>();
    app->registry.manage(std::make_shared<SecurityState>());
    return app;
  }
};

// The order is state, arguments, gate, body. Several rows break two steps at once and expect the
// error of the earlier one: av_scan from another panel without a state answers with the state
// error, not the refusal.
TEST_F(SuiteFrame, StepsAnswerInTheirOrder) {
  commands::ShellContext suite(kSuitePanel), other(kOtherPanel);
  const std::string no_state = "! state not managed for field `state` on command `{}`. You must call `.manage()` "
                               "before using this command";
  // Works on a fresh copy, so the placeholder is still there for the next command; the 2 is the
  // length of "{}".
  auto state_error = [&](const std::string& cmd) {
    std::string s = no_state;
    return s.replace(s.find("{}"), 2, cmd);
  };
  const std::string gate = "! security suite commands are only available in the Security Suite app";
  struct Row {
    const char* name;
    commands::ShellContext* shell;
    bool with_state;
    const char* command;
    const char* payload;
    std::string answer;
  };
  // The last two rows show null being accepted as an absent argument: their errors come from the
  // bodies, so the argument step and the gate were already passed. The port 70000 fails because a
  // u16 ends at 65535.
  const std::vector<Row> rows = {
      {"no state with valid arguments", &suite, false, "status", "{}", state_error("status")},
      {"no state before a missing argument", &suite, false, "rt_protect", "{}", state_error("rt_protect")},
      {"no state in another panel", &other, false, "av_scan", R"({"mode":"quick"})", state_error("av_scan")},
      {"missing argument before the gate", &other, true, "shield_add", "{}",
       "! invalid args `folder` for command `shield_add`: command shield_add missing required key folder"},
      {"on given as a string", &suite, true, "rt_protect", R"({"on":"true"})",
       "! invalid args `on` for command `rt_protect`: invalid type: a string, expected a boolean"},
      {"a numeric id", &suite, true, "schedule_remove", R"({"id":7})",
       "! invalid args `id` for command `schedule_remove`: invalid type: integer `7`, expected a string"},
      {"fw_set_rule reads all three before the gate", &other, true, "fw_set_rule",
       R"({"name":"web","action":"allow","port":70000})",
       "! invalid args `port` for command `fw_set_rule`: invalid value: integer `70000`, expected u16"},
      {"a negative port", &suite, true, "fw_set_rule", R"({"name":"web","action":"allow","port":-1})",
       "! invalid args `port` for command `fw_set_rule`: invalid value: integer `-1`, expected u16"},
      {"another panel's build", &other, true, "status", "{}", gate},
      {"another panel's build, av_scan", &other, true, "av_scan", R"({"mode":"quick"})", gate},
      {"the suite's build", &suite, true, "status", "{}",
       R"({"quarantine_count":0,"rt_dirs":[],"rt_on":false,"shield":[]})"},
      {"null path is none", &suite, true, "av_scan", R"({"mode":"Quick","path":null})", "! unknown scan mode"},
      {"null port is none", &suite, true, "fw_set_rule", R"({"name":"web","action":"allow","port":null})",
       "! fw_set_rule: no port"},
  };
  // A ufw that leaves a trace: no row may get as far as running it.
  put("bin/ufw", "#!/bin/sh\n: > '" + path("ufw-ran") + "'\n");
  // put writes the file without execute bits, so without this the script could not be started, and
  // the missing trace would prove nothing.
  ASSERT_EQ(::chmod(path("bin/ufw").c_str(), 0755), 0);
  for (const Row& r : rows) {
    // A new app for each row keeps one row's state from reaching the next.
    auto app = r.with_state ? app_with_state() : std::make_shared<FakeApp>();
    EXPECT_EQ(run(*r.shell, app, r.command, r.payload), r.answer) << r.name;
  }
  EXPECT_FALSE(std::filesystem::exists(path("ufw-ran")));
  EXPECT_FALSE(std::filesystem::exists(path("quarantine")));
  // The counter-check: the same call with a port does run the fake ufw and leaves the trace, so
  // its absence above came from the refusals.
  EXPECT_EQ(run(suite, app_with_state(), "fw_set_rule", R"({"name":"web","action":"allow","port":22})"),
            R"({"action":"allow","engine":"ufw","set":"web"})");
  EXPECT_TRUE(std::filesystem::exists(path("ufw-ran")));
}

TEST_F(SuiteFrame, StateIsRegisteredOnlyInTheSuitesBuild) {
  for (const char* panel : {kSuitePanel, kOtherPanel, "https://app.orlim.example/app/pc-optimizer"}) {
    commands::ShellContext shell(panel);
    fw::StateRegistry states;
    security_suite_family(shell, env()).manage_states(states);
    auto s = states.get<SecurityState>();
    // This compares pointers, not text, which works because the list is built from kSuitePanel
    // itself. The state must be there for that panel and absent for the other two.
    ASSERT_EQ(s != nullptr, panel == kSuitePanel) << panel;
    if (s) {
      EXPECT_EQ(security::status(*s)->dump(), R"({"quarantine_count":0,"rt_dirs":[],"rt_on":false,"shield":[]})");
    }
  }
}

TEST_F(SuiteFrame, AvScanRunsWhileTheLockIsHeld) {
  commands::ShellContext shell(kSuitePanel);
  auto app = app_with_state();
  put("inf", security::testing::eicar());
  commands::Family family = security_suite_family(shell, env());
  Answers answers;
  // The test's own thread holds the lock while both commands start. status blocks its queue, and
  // av_scan must still answer from the other one; if it took the lock or shared that queue, the
  // wait would run out after 20 seconds.
  app->registry.get<SecurityState>()->locked([&](security::SecurityContents&) {
    commands::find_command(family, "status")->run(answers.call("status", "{}", app));
    commands::find_command(family, "av_scan")->run(answers.call("av_scan", R"({"mode":"full"})", app));
    ASSERT_TRUE(answers.wait_for(1));
    EXPECT_EQ(answers.count(), 1u);  // status waits for the lock, not answering "busy"
  });
  // With the lock free again status can finish, so the scan's answer is first although status was
  // called first.
  ASSERT_TRUE(answers.wait_for(2));
  EXPECT_EQ(json::parse(answers.got[0]).at("infected"), 1);
  EXPECT_EQ(answers.got[1], R"({"quarantine_count":0,"rt_dirs":[],"rt_on":false,"shield":[]})");
}

TEST_F(SuiteFrame, LockedCommandsAnswerInCallOrder) {
  commands::ShellContext shell(kSuitePanel);
  auto app = app_with_state();
  commands::Family family = security_suite_family(shell, env());
  Answers answers;
  // All five calls are issued without waiting in between. The list goes from /a to /a and /b and
  // then to /b alone, so a swapped pair would change the replies as well as their order.
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"shield_add", R"({"folder":"/a"})"}, {"rt_protect", R"({"on":true})"},
      {"shield_add", R"({"folder":"/b"})"}, {"shield_remove", R"({"folder":"/a"})"}, {"status", "{}"}};
  for (const auto& [cmd, payload] : calls) commands::find_command(family, cmd)->run(answers.call(cmd, payload, app));
  ASSERT_TRUE(answers.wait_for(calls.size()));
  EXPECT_EQ(answers.got, (std::vector<std::string>{
                             R"({"folders":["/a"]})", R"({"dirs":[],"on":true})", R"({"folders":["/a","/b"]})",
                             R"({"folders":["/b"]})",
                             R"({"quarantine_count":0,"rt_dirs":[],"rt_on":true,"shield":["/b"]})"}));
}

TEST_F(SuiteFrame, BodiesGetTheirEnvironment) {
  commands::ShellContext shell(kSuitePanel);
  auto app = app_with_state();
  const std::string file = put("docs/a.txt", "abc");
  // The entry is named after the file alone, a.txt, and the size is the 3 bytes of "abc".
  EXPECT_EQ(run(shell, app, "av_quarantine", json{{"path", file}}.dump()),
            json({{"original", file}, {"quarantined", "a.txt"}, {"size", 3}}).dump());
  EXPECT_EQ(read(path("quarantine/a.txt")), "abc");
  // bin holds no curl, so the probe can't start and no network is used; the reply is an ordinary
  // offline one, not an error. The same goes for ss below, which gives an empty list.
  EXPECT_EQ(run(shell, app, "av_update", "{}"),
            R"({"message":"offline — last signatures kept","mirror":"https://app.orlim.test/clamav","online":false})");
  EXPECT_EQ(run(shell, app, "net_inspect", "{}"), R"({"connections":[],"engine":"ss"})");
  EXPECT_EQ(json::parse(run(shell, app, "av_scan", R"({"mode":"quick"})")).at("root"), dir_);
}

}  // namespace
}  // namespace orlim

/*
 * Runs the ss, ufw and curl commands against small shell scripts that stand in for the real
 * programs. A test installs a script with fake, passes bin_ as the search path, and then compares
 * both the JSON reply and the arguments the script recorded. The cases cover which lines are kept,
 * how the ways a program can end turn into errors, and what happens when a program is absent,
 * never stops printing or reads its standard input.
 */
#include "security_suite/network_firewall.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "security_suite/signature_update.hpp"
#include "security_suite/tests/fixture.hpp"

namespace orlim::security {
namespace {

using nlohmann::json;

// Fake ss, ufw and curl first on PATH: each prints its fixture and records its
// arguments NUL-separated, then exits with the status given.
class FakePrograms : public testing::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    bin_ = mkdir("bin");
    empty_ = mkdir("empty");
  }
  // The script records its arguments before it prints or runs its ending, so they are on file even
  // when the ending fails, kills the shell or never returns. The > empties that file on every run,
  // so args_of sees the latest run only. cat is named by its full path and does not depend on the
  // search path.
  void fake(const std::string& name, const std::string& output, const std::string& ending = "exit 0") {
    put("out-" + name, output);
    const std::string script = put("bin/" + name,
                                   "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + path("args-" + name) +
                                       "'\n/bin/cat '" + path("out-" + name) + "'\n" + ending + "\n");
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  }
  // Every argument ends with a NUL, so spaces and empty arguments survive: the words from and any
  // are stored as nine bytes and split back at offsets 4 and 8.
  std::vector<std::string> args_of(const std::string& name) {
    const std::string raw = read(path("args-" + name));
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nul; (nul = raw.find('\0', start)) != std::string::npos; start = nul + 1) {
      out.push_back(raw.substr(start, nul - start));
    }
    return out;
  }
  // The argument file appears as soon as the script starts, and stays, so this answers for the
  // whole test so far, not for the last command.
  bool ran(const std::string& name) { return std::filesystem::exists(path("args-" + name)); }
  std::string error_of(const Result<json>& r) { return r.ok() ? "(ok) " + r->dump() : r.error(); }

  SecurityState state_;
  // Each is used as a whole search path: bin_ holds the fakes, empty_ holds no program at all.
  std::string bin_, empty_;
};

// Three of the six lines are kept. The heading and the LISTEN line lack the word, and estab fails
// because case counts. The second kept line has no process column, so its pid is empty, and the
// byte 0xff in the last one comes out as U+FFFD.
TEST_F(FakePrograms, NetInspectKeepsEstablishedLines) {
  // The last literal is split after \xff because a hex escape takes every hex digit that follows
  // and would swallow the 50.
  fake("ss",
       "Netid State  Recv-Q Send-Q Local Address:Port   Peer Address:Port Process\r\n"
       "tcp   ESTAB  0      0      192.168.1.5:43210    93.184.216.34:443 users:((\"web\",pid=1234,fd=55))\r\n"
       "udp   ESTAB  0      0      10.0.0.2:5353        10.0.0.1:53\r\n"
       "tcp   LISTEN 0      128    0.0.0.0:22           0.0.0.0:*         users:((\"sshd\",pid=1,fd=3))\r\n"
       "tcp   estab  0      0      1.1.1.1:1            2.2.2.2:2\r\n"
       "tcp   ESTAB  0      0      [::1]:80             [::1]:\xff" "50\n");
  auto r = net_inspect(state_, bin_);
  ASSERT_TRUE(r.ok());
  // The raw string needs the delimiter j: the users text contains a closing parenthesis followed
  // by a quote, which would end a plain one.
  EXPECT_EQ(*r, json::parse(R"j({"connections":[
      {"local":"192.168.1.5:43210","pid":"users:((\"web\",pid=1234,fd=55))","remote":"93.184.216.34:443"},
      {"local":"10.0.0.2:5353","pid":"","remote":"10.0.0.1:53"},
      {"local":"[::1]:80","pid":"","remote":"[::1]:\ufffd50"}],"engine":"ss"})j"));
  EXPECT_EQ(args_of("ss"), std::vector<std::string>{"-tunp"});
}

// The Default line says allow in lower case and is not taken for a rule. Only the ends are
// trimmed: the run of spaces inside the 22/tcp line stays, while the 443 line loses its indent,
// trailing spaces and carriage return.
TEST_F(FakePrograms, FwRulesKeepsAllowingLinesTrimmed) {
  fake("ufw",
       "Status: active\n"
       "Default: deny (incoming), allow (outgoing), disabled (routed)\n"
       "\n"
       "To                         Action      From\n"
       "--                         ------      ----\n"
       "22/tcp                     ALLOW IN    Anywhere                  \n"
       "80                         DENY IN     Anywhere\n"
       "   443 ALLOW IN Anywhere   \r\n"
       "8080                       REJECT IN   Anywhere\n");
  auto r = fw_rules(state_, bin_);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, json::parse(R"({"engine":"ufw","rules":[
      {"rule":"22/tcp                     ALLOW IN    Anywhere"},{"rule":"443 ALLOW IN Anywhere"}]})"));
  EXPECT_EQ(args_of("ufw"), (std::vector<std::string>{"status", "verbose"}));
}

// For these three commands a program that cannot be started is an ordinary reply, not an error;
// fw_set_rule differs, as its failure test shows.
TEST_F(FakePrograms, MissingProgramsGiveEmptyListsAndOffline) {
  EXPECT_EQ(*net_inspect(state_, empty_), json::parse(R"({"connections":[],"engine":"ss"})"));
  EXPECT_EQ(*fw_rules(state_, empty_), json::parse(R"({"engine":"ufw","rules":[]})"));
  EXPECT_EQ(*av_update(state_, "https://app.test/clamav", empty_),
            json::parse(R"({"message":"offline \u2014 last signatures kept","mirror":"https://app.test/clamav","online":false})"));
}

TEST_F(FakePrograms, FwSetRuleRunsOneWordPerArgument) {
  struct Row {
    const char* name;
    std::string action;
    const char* verb;
  };
  const std::vector<Row> rows = {
      {"allow", "allow", "allow"},
      {"capital A is deny", "Allow", "deny"},
      {"deny", "deny", "deny"},
      {"empty action is deny", "", "deny"},
      {"padded allow is deny", " allow", "deny"},
  };
  fake("ufw", "Rule added\n");
  for (const Row& r : rows) {
    // The name carries shell syntax on purpose: it must come back unchanged in the reply and
    // appear nowhere among the arguments.
    auto reply = fw_set_rule(state_, "web; rm -rf /", r.action, 8443, bin_);
    ASSERT_TRUE(reply.ok()) << r.name << ": " << reply.error();
    EXPECT_EQ(*reply, (json{{"action", r.verb}, {"engine", "ufw"}, {"set", "web; rm -rf /"}})) << r.name;
    EXPECT_EQ(args_of("ufw"), (std::vector<std::string>{r.verb, "from", "any", "to", "any", "port", "8443"}))
        << r.name;
  }
}

TEST_F(FakePrograms, FwSetRuleFailuresAreNotSuccess) {
  struct Row {
    const char* name;
    std::string ending;  // of the fake ufw; empty: no ufw at all
    const char* error;
  };
  const std::vector<Row> rows = {
      {"exit status 1", "exit 1", "ufw failed (exit status 1)"},
      {"exit status 3", "exit 3", "ufw failed (exit status 3)"},
      {"ended by a signal", "kill -TERM $$", "ufw failed (signal 15)"},
      {"not on the search path", "", "No such file or directory (os error 2)"},
  };
  for (const Row& r : rows) {
    // The script of the previous row has to go first, or the last row, which installs none, would
    // still find it.
    std::filesystem::remove(path("bin/ufw"));
    if (!r.ending.empty()) fake("ufw", "ERROR: need root\n", r.ending);
    EXPECT_EQ(error_of(fw_set_rule(state_, "n", "allow", 22, bin_)), r.error) << r.name;
  }
}

TEST_F(FakePrograms, FwSetRuleWithoutAPortRunsNothing) {
  fake("ufw", "");
  EXPECT_EQ(error_of(fw_set_rule(state_, "n", "allow", std::nullopt, bin_)), "fw_set_rule: no port");
  // The fake would have succeeded and left its argument file, so the absent file shows that the
  // port is checked before anything is started.
  EXPECT_FALSE(ran("ufw"));
}

TEST_F(FakePrograms, AvUpdateProbesTheMirror) {
  struct Row {
    const char* name;
    std::string printed;
    bool online;
  };
  // The printed status has to equal 200 once the line feed is dropped; a prefix is not enough, and
  // a redirect counts as offline.
  const std::vector<Row> rows = {
      {"200", "200", true},
      {"200 with a line feed", "200\n", true},
      {"301 redirect", "301", false},
      {"no answer", "000", false},
      {"nothing printed", "", false},
      {"2000 is not 200", "2000", false},
  };
  const std::string mirror = signature_mirror_url("app.orlim.test");
  EXPECT_EQ(mirror, "https://app.orlim.test/clamav");
  for (const Row& r : rows) {
    fake("curl", r.printed);
    auto reply = av_update(state_, mirror, bin_);
    ASSERT_TRUE(reply.ok()) << r.name;
    EXPECT_EQ(*reply, (json{{"message", r.online ? "signatures updated" : "offline \u2014 last signatures kept"},
                            {"mirror", "https://app.orlim.test/clamav"},
                            {"online", r.online}}))
        << r.name;
    EXPECT_EQ(args_of("curl"), (std::vector<std::string>{"-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time",
                                                        "5", "https://app.orlim.test/clamav"}))
        << r.name;
  }
}

// Programs that never stop printing: each command answers from what came before its cap,
// ends the program, and keeps no more than it lists.
TEST_F(FakePrograms, EndlessOutputIsCutAndTheProgramEnded) {
  // exec puts yes in place of the shell, so the process that was started is the one that prints. A
  // line is 46 bytes with its line feed, so a full list needs 16384 * 46 = 753664 bytes of output
  // to be kept before the cut.
  fake("ss", "", "exec /usr/bin/yes 'tcp ESTAB 0 0 10.0.0.1:22 10.0.0.2:5555 users'");
  auto conns = net_inspect(state_, bin_);
  ASSERT_TRUE(conns.ok());
  ASSERT_EQ(conns->at("connections").size(), kMaxListed);
  EXPECT_EQ(conns->at("connections").back(),
            (json{{"local", "10.0.0.1:22"}, {"pid", "users"}, {"remote", "10.0.0.2:5555"}}));

  // The rule is printed first, then 256 MiB go to standard error. With a pipe there that nobody
  // reads, the script would block; the link target it saves shows /dev/null instead.
  fake("ufw", "22 ALLOW IN Anywhere\n",
       "/usr/bin/readlink /proc/self/fd/2 > '" + path("ufw-stderr") + "'; /usr/bin/head -c 268435456 /dev/zero >&2");
  EXPECT_EQ(*fw_rules(state_, bin_), json::parse(R"({"engine":"ufw","rules":[{"rule":"22 ALLOW IN Anywhere"}]})"));
  EXPECT_EQ(read(path("ufw-stderr")), "/dev/null\n") << "standard error is never read";

  fake("ufw", "", "exec /usr/bin/yes '  ALLOW  '");
  EXPECT_EQ(fw_rules(state_, bin_)->at("rules").size(), kMaxListed);

  // yes adds its own lines straight after the status, so the output starts with 200y and is not
  // the answer 200.
  fake("curl", "200", "exec /usr/bin/yes");
  EXPECT_EQ(av_update(state_, "https://app.test/clamav", bin_)->at("online"), false);
}

// The script copies its standard input to a file and ends only at end of file, so an input left
// open would also hold up the command.
TEST_F(FakePrograms, StandardInputIsEmpty) {
  put("bin/ss", "#!/bin/sh\n/bin/cat > '" + path("stdin") + "'\n");
  ASSERT_EQ(::chmod(path("bin/ss").c_str(), 0755), 0);
  ASSERT_TRUE(net_inspect(state_, bin_).ok());
  EXPECT_EQ(read(path("stdin")), "");
}

}  // namespace
}  // namespace orlim::security

/*
 * Runs the sign-in commands against a fake platform on a local port and checks what each leaves
 * behind: the answer, the requests made, the log lines, the sign-in directory and the window's
 * operations. Commands that need a window go through the real command table by way of call and
 * run; forget is called directly as signin_forget_task. The Fixture holds the switch, the
 * directory and the HTTP client, and its env() exposes them to the commands. SigninCommandOrder
 * tests stop before the secret store, while SigninCommandScenario tests need a keyring session and
 * check the stored record as well.
 */
#include "signin/signin_commands.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/fakes.hpp"
#include "shared-signin/src/http_client_testing.hpp"
#include "shared-signin/src/secret_store.hpp"
#include "shared-signin/src/shared_record.hpp"
#include "shared-signin/src/signin_dir.hpp"
#include "shared-signin/src/signin_start.hpp"
#include "shared-signin/tests/keyring_test_support.hpp"
#include "shared-signin/tests/signin_test_support.hpp"

namespace orlim::signin {
namespace {

using fw::testing::FakeWindow;
using json = nlohmann::json;
using namespace ::orlim::signin::testing;

// This is the page the calling window has committed, while kPanel is the address the shell is
// built with. They are equal, so of the tests that reset a page, the one whose window stands on
// /account is what tells a navigation to the panel from a reload of the current page.
constexpr const char* kOwnUrl = "https://app.orlim.example/app/remote-sensing?standalone=1&sv=1.0.1.52";
constexpr const char* kPanel = "https://app.orlim.example/app/remote-sensing?standalone=1&sv=1.0.1.52";
// The LEAKMARK text makes a secret easy to spot. Tests that compare the whole log would fail if a
// command wrote its ticket or token there.
const std::string kTicket = "ticket-LEAKMARK-0123456789";
const std::string kRefresh = "refresh-LEAKMARK-0123456789abcdef";

std::shared_ptr<FakeWindow> own_window() { return std::make_shared<FakeWindow>("main", kOwnUrl); }

// Leaves the responder unset, since run installs its own. A null `window` is allowed and stands
// for a call that has no calling window.
fw::Invocation call(const char* command, json args, fw::Window window) {
  fw::Invocation inv;
  inv.command = command;
  inv.payload.value = std::move(args);
  inv.window = std::move(window);
  return inv;
}

// The answer as the page sees it: the value, or the error text.
std::string answer_text(const Result<bool>& r) { return r ? (*r ? "true" : "false") : "error: " + r.error(); }
// dump() writes no spaces, so a state answer reads {"signed_in":true}. A JSON true becomes "true",
// the same text the bool overload gives, so table calls and direct calls compare alike.
std::string answer_text(const Result<json>& r) { return r ? r->dump() : "error: " + r.error(); }

// Runs the command that `inv` names, as the sign-in table built on `env` serves it.
Result<json> run(commands::ShellContext& shell, fw::Invocation& inv, SigninCommandEnv env) {
  // The table gets the same copy of `env` at every call. A test can therefore replace one part,
  // such as worker_config, and have just that part differ.
  commands::Family family = signin_family(shell, [env] { return env; });
  std::optional<Result<json>> answer;
  // The responder writes into a local of this function, so the command has to answer before run
  // returns. If it does not, the caller sees "error: no answer" and the comparison fails.
  inv.responder = fw::Responder([&answer](Result<json> r) { answer.emplace(std::move(r)); });
  commands::find_command(family, inv.command)->run(std::move(inv));
  return answer ? std::move(*answer) : Result<json>(Error{"no answer"});
}

json session_reply(const std::string& user_id, const std::string& refresh) {
  return {{"status", 200},
          {"body", json{{"user", {{"id", user_id}}}, {"token", "access-LEAKMARK-x"}, {"refreshToken", refresh}}
                       .dump()}};
}
json ticket_reply() { return {{"status", 200}, {"body", json{{"ticket", kTicket}}.dump()}}; }

// A platform on a local port and a sign-in directory that does not exist yet, so a
// command that takes the lock (which creates the directory) shows.
struct Fixture {
  // Members are initialised in the order they are declared, and two depend on earlier ones: `dir`
  // needs `root`, and `client` needs the port of `platform`. Moving either up would read a member
  // that is not built yet.
  FakePlatform platform;
  TempDir root;
  // In a keyring session the commands must work on the directory of session_config(), the
  // configuration that the record helpers below also use. Elsewhere a path under the temporary
  // root is enough.
  std::string dir = in_keyring_session() ? session_config().dir : root.sub("signin");
  bool enabled = true;
  commands::ShellContext shell{kPanel};
  std::shared_ptr<SigninHttpClient> client =
      build_signin_http_client_for_tests(test_certificates().ca_file, platform.port());

  // The functions capture `this`, not the values, so a test may change `enabled` or `dir` after
  // env() and the next call sees it. The Fixture must outlive every environment it hands out.
  SigninCommandEnv env() {
    return SigninCommandEnv{[this] { return enabled; }, [this] { return dir; },
                            [this](const std::string& d) { return make_signin_config(d, client); }};
  }
  bool dir_touched() const { return std::filesystem::exists(dir); }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : platform.requests()) out.push_back(r["path"]);
    return out;
  }
};

// A command's answer as the page sees it, and the lines it logged.
template <class F>
std::pair<std::string, std::string> logged(F&& command) {
  ::testing::internal::CaptureStderr();
  // The answer is computed before the capture is read, or the log would be empty. GoogleTest
  // allows one stderr capture at a time, so `command` must not start its own.
  std::string answer = answer_text(command());
  return {std::move(answer), ::testing::internal::GetCapturedStderr()};
}
using Logged = std::pair<std::string, std::string>;

// mint asks for a ticket and then trades it for a session, so it can stop after one request or
// two. share is handed its ticket and begins at the session request.
const std::vector<std::string> kTicketOnly = {"/api/sso/ticket"};
const std::vector<std::string> kTicketAndSession = {"/api/sso/ticket", "/api/sso/client-session"};
const std::vector<std::string> kSessionOnly = {"/api/sso/client-session"};
const std::vector<std::string> kNone = {};

// Rows that never reach the secret store: they run in any environment.
TEST(SigninCommandOrder, RefusalsAndPlatformFailures) {
  // A row is one call with the state before it and all that may be seen after it. Together the
  // rows fix the order of the checks: a bad argument is reported even to a foreign page, the page
  // is checked before anything is touched, and a blank token or ticket is turned down before the
  // lock.
  struct Row {
    const char* name;
    const char* command;  // "mint" or "share"
    json args;
    // nullopt gives a window that has not committed a page, which must be refused like a foreign
    // one.
    std::optional<std::string> url;  // the calling window's committed address
    bool enabled;
    // Null means the platform is given no answer for that path, and in these rows the path is then
    // also absent from `requests`.
    json ticket_answer, session_answer;
    std::string answer;
    // True in the rows that reach a request, because the lock is taken first and that creates the
    // directory. An empty ticket fails earlier and leaves it false.
    bool touches_dir;
    std::vector<std::string> requests;
    // Empty where the call is turned down before the sign-in work starts: argument error, wrong
    // page or switched off. From the blank-token check on, a failure logs one line, in which share
    // appears as "adopt".
    std::string log;
  };
  const json none = nullptr;
  // The white-space row ends in U+00A0, a no-break space outside ASCII, so the blank check has to
  // know more than spaces, tabs and line feeds.
  const std::vector<Row> rows = {
      {"mint from a foreign page without access: the argument error", "mint", json::object(),
       "https://other.example/", true, none, none, "error: invalid args `access` for command `orlim_signin_mint`: "
       "command orlim_signin_mint missing required key access",
       false, kNone, ""},
      {"share with a ticket that is not text: the argument error", "share", {{"ticket", 5}},
       "https://other.example/", true, none, none,
       "error: invalid args `ticket` for command `orlim_signin_share`: invalid type: integer `5`, expected a string",
       false, kNone, ""},
      {"foreign page with the argument: no", "mint", {{"access", "tok-LEAKMARK"}}, "https://other.example/", true,
       none, none, "error: no", false, kNone, ""},
      {"http page on the platform host: no", "share", {{"ticket", kTicket}}, "http://app.orlim.example/", true, none,
       none, "error: no", false, kNone, ""},
      {"no committed page yet: no", "mint", {{"access", "tok-LEAKMARK"}}, std::nullopt, true, none, none,
       "error: no", false, kNone, ""},
      {"own page, shared sign-in off: false, nothing touched", "mint", {{"access", "tok-LEAKMARK"}}, kOwnUrl, false,
       none, none, "false", false, kNone, ""},
      {"share off: false", "share", {{"ticket", kTicket}}, kOwnUrl, false, none, none, "false", false, kNone, ""},
      {"white-space-only access: bad-token, no lock, no request", "mint", {{"access", " \t\n\u00a0"}}, kOwnUrl, true,
       none, none, "error: bad-token", false, kNone, "[orlim-signin] mint: bad-token\n"},
      {"empty ticket: bad-ticket, no lock, no request", "share", {{"ticket", ""}}, kOwnUrl, true, none, none,
       "error: bad-ticket", false, kNone, "[orlim-signin] adopt: bad-ticket\n"},
      {"ticket request 401: refused", "mint", {{"access", "tok-LEAKMARK"}}, kOwnUrl, true,
       {{"status", 401}, {"body", ""}}, none, "error: refused", true, kTicketOnly, "[orlim-signin] mint: refused\n"},
      {"ticket request 403: refused", "mint", {{"access", "tok-LEAKMARK"}}, kOwnUrl, true,
       {{"status", 403}, {"body", ""}}, none, "error: refused", true, kTicketOnly, "[orlim-signin] mint: refused\n"},
      {"ticket request 500: unavailable", "mint", {{"access", "tok-LEAKMARK"}}, kOwnUrl, true,
       {{"status", 500}, {"body", "{}"}}, none, "error: unavailable", true, kTicketOnly,
       "[orlim-signin] mint: unavailable\n"},
      {"ticket request closed: unavailable", "mint", {{"access", "tok-LEAKMARK"}}, kOwnUrl, true, {{"close", true}},
       none, "error: unavailable", true, kTicketOnly, "[orlim-signin] mint: unavailable\n"},
      {"ticket reply not JSON: bad-reply", "mint", {{"access", "tok-LEAKMARK"}}, kOwnUrl, true,
       {{"status", 200}, {"body", "{ticket"}}, none, "error: bad-reply", true, kTicketOnly,
       "[orlim-signin] mint: bad-reply\n"},
      {"session 401 after a ticket: refused", "mint", {{"access", "tok-LEAKMARK"}}, kOwnUrl, true, ticket_reply(),
       {{"status", 401}, {"body", ""}}, "error: refused", true, kTicketAndSession, "[orlim-signin] mint: refused\n"},
      {"share, session 500: unavailable", "share", {{"ticket", kTicket}}, kOwnUrl, true, none,
       {{"status", 500}, {"body", ""}}, "error: unavailable", true, kSessionOnly,
       "[orlim-signin] adopt: unavailable\n"},
      {"share, session closed: unavailable", "share", {{"ticket", kTicket}}, kOwnUrl, true, none, {{"close", true}},
       "error: unavailable", true, kSessionOnly, "[orlim-signin] adopt: unavailable\n"},
      {"share, session without refreshToken: bad-reply", "share", {{"ticket", kTicket}}, kOwnUrl, true, none,
       {{"status", 200}, {"body", json{{"user", {{"id", "u1"}}}, {"token", "a"}}.dump()}}, "error: bad-reply", true,
       kSessionOnly, "[orlim-signin] adopt: bad-reply\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new Fixture for each row, so the requests counted and the directory seen belong to that
    // row alone.
    Fixture f;
    f.enabled = row.enabled;
    if (!row.ticket_answer.is_null()) f.platform.answer("/api/sso/ticket", row.ticket_answer);
    if (!row.session_answer.is_null()) f.platform.answer("/api/sso/client-session", row.session_answer);
    const bool mint = std::string(row.command) == "mint";
    auto inv = call(mint ? "orlim_signin_mint" : "orlim_signin_share", row.args,
                    std::make_shared<FakeWindow>("main", row.url));
    ::testing::internal::CaptureStderr();
    const auto got = mint ? run(f.shell, inv, f.env()) : run(f.shell, inv, f.env());
    // The capture has to end within the row, since the next row starts another and two cannot be
    // open together.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer_text(got), row.answer);
    EXPECT_EQ(f.dir_touched(), row.touches_dir);
    // Holds for the rows that took the lock too: a failed request must still release it. A
    // leftover file would make the next command answer busy, as ForeignLockIsBusy shows.
    EXPECT_FALSE(std::filesystem::exists(f.dir + "/device.lock"));
    EXPECT_EQ(f.paths(), row.requests);
    EXPECT_EQ(err, row.log);
  }
}

// The blank check must not alter what is sent. A 401 to the ticket request is enough here, because
// the header of that first request is all the test looks at.
TEST(SigninCommandOrder, PaddedAccessTokenIsSentWithItsPadding) {
  Fixture f;
  f.platform.answer("/api/sso/ticket", {{"status", 401}, {"body", ""}});
  auto inv = call("orlim_signin_mint", {{"access", "  tok-LEAKMARK\t"}}, own_window());
  EXPECT_EQ(logged([&] { return run(f.shell, inv, f.env()); }).first, "error: refused");
  const auto requests = f.platform.requests();
  ASSERT_EQ(requests.size(), 1u);
  std::string authorization;
  for (const auto& h : requests[0]["headers"]) {
    if (h[0] == "Authorization") authorization = h[1];
  }
  // Three spaces follow "Bearer": one belongs to the scheme and two to the token, whose closing
  // tab is kept as well.
  EXPECT_EQ(authorization, "Bearer   tok-LEAKMARK\t");
}

// The arguments are empty, so mint and share also lack a required key. That they still report the
// window shows the window is resolved before the arguments are read, whereas a foreign window gets
// the argument error first.
TEST(SigninCommandOrder, CallsWithoutACallingWindow) {
  Fixture f;
  for (const char* command : {"orlim_signin_state", "orlim_signin_mint", "orlim_signin_share",
                              "orlim_signin_forget_here"}) {
    SCOPED_TRACE(command);
    auto inv = call(command, json::object(), nullptr);
    const std::string name = command;
    const std::string got = name == "orlim_signin_state"   ? answer_text(run(f.shell, inv, f.env()))
                            : name == "orlim_signin_mint"  ? answer_text(run(f.shell, inv, f.env()))
                            : name == "orlim_signin_share" ? answer_text(run(f.shell, inv, f.env()))
                                                           : answer_text(run(f.shell, inv, f.env()));
    EXPECT_EQ(got, "error: current webview is not a WebviewWindow");
  }
  EXPECT_FALSE(f.dir_touched());
}

// The two windows fail for different reasons: the first has the label "main" but a foreign
// address, the second has the panel's address but another label. Own page means that both match.
TEST(SigninCommandOrder, StateAndForgetHereServeOnlyTheOwnPage) {
  Fixture f;
  for (auto window : {std::make_shared<FakeWindow>("main", "https://other.example/app"),
                      std::make_shared<FakeWindow>("orlim-battle-1", kOwnUrl)}) {
    auto state = call("orlim_signin_state", json::object(), window);
    EXPECT_EQ(answer_text(run(f.shell, state, f.env())), "error: no");
    auto here = call("orlim_signin_forget_here", json::object(), window);
    EXPECT_EQ(answer_text(run(f.shell, here, f.env())), "error: no");
    // A refused forget_here must leave the window alone, or a foreign page could have the app's
    // website data cleared.
    EXPECT_TRUE(window->ops.empty());
  }
  EXPECT_FALSE(f.dir_touched());
}

TEST(SigninCommandOrder, SwitchedOff) {
  Fixture f;
  f.enabled = false;
  TempDir marker_dir;
  // The marker goes into a directory of its own, so the first half of the test can still show that
  // the switched-off commands do not create `f.dir`.
  write_text_file(marker_dir.sub("signed-out-at"), "321");
  auto window = own_window();
  auto state = call("orlim_signin_state", json::object(), window);
  EXPECT_EQ(answer_text(run(f.shell, state, f.env())), R"({"signed_in":false})");
  EXPECT_EQ(answer_text(signin_forget_task(f.env())), "false");
  EXPECT_FALSE(f.dir_touched());
  // forget_here still takes the marker in and resets its page.
  f.dir = marker_dir.path();
  // Starts from 0, so that the 321 read below can have come from nowhere but the marker file.
  f.shell.last_signed_out_at.exchange(0);
  auto here = call("orlim_signin_forget_here", json::object(), window);
  // "false" says that no shared record was removed, not that nothing happened: the log line and
  // the window's operations show the reset still ran.
  EXPECT_EQ(logged([&] { return run(f.shell, here, f.env()); }),
            Logged("false", "[orlim-signin] forget: this app clears its cookies now\n"));
  EXPECT_EQ(f.shell.last_signed_out_at.load(), 321);
  // The order matters: the data is cleared before the navigation, so the panel loads without the
  // old cookies.
  EXPECT_EQ(window->ops, (std::vector<std::string>{"clear_website_data", std::string("navigate ") + kPanel}));
  EXPECT_TRUE(f.platform.requests().empty());
}

// An exception in the worker must come back as an answer and not escape into the caller. The
// configuration factory runs as part of the worker's job, so throwing there is enough to reach
// that path.
TEST(SigninCommandOrder, WorkerThatFailsAnswersWorker) {
  Fixture f;
  SigninCommandEnv env = f.env();
  env.worker_config = [](const std::string&) -> SigninConfig { throw std::runtime_error("worker broke"); };
  auto mint = call("orlim_signin_mint", {{"access", "tok"}}, own_window());
  EXPECT_EQ(answer_text(run(f.shell, mint, env)), "error: worker");
  auto share = call("orlim_signin_share", {{"ticket", kTicket}}, own_window());
  EXPECT_EQ(answer_text(run(f.shell, share, env)), "error: worker");
  EXPECT_EQ(answer_text(signin_forget_task(env)), "error: worker");
  auto window = own_window();
  auto here = call("orlim_signin_forget_here", json::object(), window);
  EXPECT_EQ(answer_text(run(f.shell, here, env)), "error: worker");
  // An error leaves the page as it is, unlike the "false" of the switched-off case, which still
  // resets it. Clearing the page after a failed forget would look like a sign-out while the shared
  // record may remain.
  EXPECT_TRUE(window->ops.empty());
}

TEST(SigninCommandOrder, ForeignLockIsBusy) {
  Fixture f;
  std::filesystem::create_directories(f.dir);
  std::filesystem::permissions(f.dir, std::filesystem::perms::owner_all);
  // The presence of a freshly written device.lock is what counts as held, whatever text is in it.
  write_text_file(f.dir + "/device.lock", "held by another program\n");
  auto inv = call("orlim_signin_share", {{"ticket", kTicket}}, own_window());
  EXPECT_EQ(logged([&] { return run(f.shell, inv, f.env()); }),
            Logged("error: busy", "[orlim-signin] adopt: busy\n"));
  // Busy is decided before the first request, so the ticket has not been spent at the platform.
  EXPECT_TRUE(f.platform.requests().empty());
  // The file belongs to another holder. Removing it on the way out would let two programs work on
  // the shared record at once.
  EXPECT_TRUE(std::filesystem::exists(f.dir + "/device.lock"));
}

// ---- scenarios with a real secret store (each in its own session, see CMakeLists.txt)

std::optional<SharedRecord> stored_record() {
  // Two outcomes are kept apart: a read that fails breaks the expectation, while a good read
  // without a record gives nullopt. EXPECT is used because ASSERT cannot stand in a function that
  // returns a value.
  auto r = read_shared_record(session_config());
  EXPECT_TRUE(r.ok());
  return r ? *r : std::nullopt;
}

// Puts a valid record in place, so a test can show that it survived or was removed. An ASSERT that
// fails here leaves this helper but not the calling test.
void store_old_record() {
  const auto old = new_shared_record("old-user", "old-refresh-LEAKMARK-0123", 5);
  ASSERT_TRUE(old);
  ASSERT_TRUE(store_shared_record(session_config(), shared_record_to_json(*old)).ok());
}

TEST(SigninCommandScenario, MintShareAndState) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  Fixture f;
  auto window = own_window();
  auto state = call("orlim_signin_state", json::object(), window);
  // Nothing is deleted beforehand, so this line relies on a session whose store no other test has
  // filled.
  EXPECT_EQ(answer_text(run(f.shell, state, f.env())), R"({"signed_in":false})");

  f.platform.answer("/api/sso/ticket", ticket_reply());
  // The id mixes a capital, a digit, an underscore and a hyphen, all of which a record accepts; a
  // dot is refused in the next test.
  f.platform.answer("/api/sso/client-session", session_reply("user_1-A", kRefresh));
  auto mint = call("orlim_signin_mint", {{"access", "tok-LEAKMARK"}}, window);
  EXPECT_EQ(logged([&] { return run(f.shell, mint, f.env()); }),
            Logged("true", "[orlim-signin] mint: shared record written\n"));
  auto record = stored_record();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->user_id, "user_1-A");
  EXPECT_EQ(record->refresh_token, kRefresh);
  const auto requests = f.platform.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The session request must carry the ticket from the platform's first reply, and not the access
  // token that mint was called with.
  EXPECT_EQ(json::parse(std::string(requests[1]["body"])), json({{"ticket", kTicket}}));
  EXPECT_EQ(answer_text(run(f.shell, state, f.env())), R"({"signed_in":true})");
  EXPECT_FALSE(std::filesystem::exists(f.dir + "/device.lock"));

  // share: the given ticket, untrimmed, goes to the session request.
  f.platform.answer("/api/sso/client-session", session_reply("user-2", kRefresh + "-2"));
  auto share = call("orlim_signin_share", {{"ticket", " " + kTicket}}, window);
  EXPECT_EQ(logged([&] { return run(f.shell, share, f.env()); }),
            Logged("true", "[orlim-signin] adopt: shared record written\n"));
  // Requests pile up over the whole test, so the last one is share's.
  EXPECT_EQ(json::parse(std::string(f.platform.requests().back()["body"])), json({{"ticket", " " + kTicket}}));
  record = stored_record();
  ASSERT_TRUE(record);
  // user-2 in place of user_1-A shows that share replaced the record mint had written.
  EXPECT_EQ(record->user_id, "user-2");

  // A stored record that fails validation reads as signed out.
  ASSERT_TRUE(store_shared_record(session_config(), R"({"v":2,"user_id":"u","refresh_token":"x"})").ok());
  // store_shared_record takes the text unchecked, which is how an invalid record gets in at all.
  // Its refresh token is one byte long, and even 15 bytes are too few.
  EXPECT_EQ(answer_text(run(f.shell, state, f.env())), R"({"signed_in":false})");
  // Switched off: false even with a valid record stored.
  store_old_record();
  // A valid record was stored just before, so the false below can come from nothing but the
  // switch.
  f.enabled = false;
  EXPECT_EQ(answer_text(run(f.shell, state, f.env())), R"({"signed_in":false})");
}

// The platform accepts these sessions, but the values break the record's rules: an id has at most
// 64 bytes and no dot, a refresh token needs more than 15 bytes and no space.
TEST(SigninCommandScenario, InvalidSessionLeavesTheOldRecord) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  struct Row {
    const char* name;
    std::string user_id, refresh;
  };
  const std::vector<Row> rows = {
      {"user id of 65 bytes", std::string(65, 'u'), kRefresh},
      {"user id with a dot", "user.1", kRefresh},
      {"refresh token of 15 bytes", "user-1", "refresh-LEAKMAR"},
      {"empty refresh token", "user-1", ""},
      {"refresh token with a space", "user-1", "refresh LEAKMARK-0123456789"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    store_old_record();
    Fixture f;
    f.platform.answer("/api/sso/client-session", session_reply(row.user_id, row.refresh));
    auto inv = call("orlim_signin_share", {{"ticket", kTicket}}, own_window());
    // A reply with no refreshToken at all is bad-reply, as the first table shows. One that is
    // present but unusable, even empty, fails when the record is made and is reported like a store
    // that cannot be written.
    EXPECT_EQ(logged([&] { return run(f.shell, inv, f.env()); }),
              Logged("error: no-vault", "[orlim-signin] adopt: no-vault\n"));
    const auto record = stored_record();
    ASSERT_TRUE(record);
    // The new values are checked before the store is touched. Deleting the old record first would
    // sign the user out on a bad reply.
    EXPECT_EQ(record->user_id, "old-user");
    EXPECT_EQ(record->refresh_token, "old-refresh-LEAKMARK-0123");
  }
  // A 64-byte id is still a valid record.
  Fixture f;
  // The other side of the limit: 64 bytes pass where the first row's 65 fail, so an off-by-one in
  // either direction shows.
  f.platform.answer("/api/sso/client-session", session_reply(std::string(64, 'u'), kRefresh));
  auto inv = call("orlim_signin_share", {{"ticket", kTicket}}, own_window());
  EXPECT_EQ(logged([&] { return run(f.shell, inv, f.env()); }).first, "true");
}

// A 401 here speaks about the access token the page passed in and says nothing about the stored
// refresh token, so the shared record has to stay.
TEST(SigninCommandScenario, RefusedMintLeavesTheOldRecord) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  store_old_record();
  Fixture f;
  f.platform.answer("/api/sso/ticket", {{"status", 401}, {"body", ""}});
  auto inv = call("orlim_signin_mint", {{"access", "tok"}}, own_window());
  EXPECT_EQ(logged([&] { return run(f.shell, inv, f.env()); }).first, "error: refused");
  const auto record = stored_record();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->user_id, "old-user");
}

TEST(SigninCommandScenario, ForgetFromAnyWindowSignsOut) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  store_old_record();
  Fixture f;
  f.platform.answer("/api/auth/logout", {{"status", 200}, {"body", "{}"}});
  // The dispatch hands forget no window check: a second window's page signs out too.
  EXPECT_EQ(logged([&] { return signin_forget_task(f.env()); }),
            Logged("true", "[orlim-signin] forget: record removed\n"));
  EXPECT_FALSE(stored_record());
  // The marker is how other processes learn of the sign-out; a time above 0 shows it was written.
  EXPECT_GT(read_signed_out_at(f.dir), 0);
  // Read before the second forget, so it covers the first call alone: one logout request.
  EXPECT_EQ(f.paths(), std::vector<std::string>{"/api/auth/logout"});
  EXPECT_EQ(logged([&] { return signin_forget_task(f.env()); }),
            Logged("false", "[orlim-signin] forget: no record\n"));
}

TEST(SigninCommandScenario, ForgetHereTakesItsOwnMarkerAndResetsThePage) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  store_old_record();
  Fixture f;
  f.platform.answer("/api/auth/logout", {{"status", 200}, {"body", "{}"}});
  // Cleared first, so the value compared below must come from the marker this very command writes.
  f.shell.last_signed_out_at.exchange(0);
  // A page of the platform host other than the panel: the reset still goes to the panel.
  auto window = std::make_shared<FakeWindow>("main", "https://app.orlim.example/account");
  auto inv = call("orlim_signin_forget_here", json::object(), window);
  ::testing::internal::CaptureStderr();
  // One capture spans both log lines, and their order is part of the check: the record is removed
  // before the app clears its own page.
  EXPECT_EQ(answer_text(run(f.shell, inv, f.env())), "true");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[orlim-signin] forget: record removed\n[orlim-signin] forget: this app clears its cookies now\n");
  const auto marker = read_signed_out_at(f.dir);
  EXPECT_GT(marker, 0);
  // Equal to the marker, not just above 0: this process has taken in its own sign-out.
  EXPECT_EQ(f.shell.last_signed_out_at.load(), marker);
  EXPECT_EQ(window->ops, (std::vector<std::string>{"clear_website_data", std::string("navigate ") + kPanel}));
  EXPECT_FALSE(stored_record());
}

TEST(SigninCommandScenario, ForgetHereThatIsBusyLeavesThePage) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  store_old_record();
  Fixture f;
  std::filesystem::create_directories(f.dir);
  std::filesystem::permissions(f.dir, std::filesystem::perms::owner_all);
  write_text_file(f.dir + "/device.lock", "held\n");
  // 9 is neither 0 nor a plausible time, so any write to it by the busy command would show.
  f.shell.last_signed_out_at.exchange(9);
  auto window = own_window();
  auto inv = call("orlim_signin_forget_here", json::object(), window);
  EXPECT_EQ(logged([&] { return run(f.shell, inv, f.env()); }),
            Logged("error: busy", "[orlim-signin] forget: busy\n"));
  EXPECT_TRUE(window->ops.empty());
  EXPECT_EQ(f.shell.last_signed_out_at.load(), 9);
  EXPECT_TRUE(stored_record());
}

TEST(SigninCommandScenario, LockedStoreIsNoVault) {
  ORLIM_REQUIRE_KEYRING_SESSION();
  store_old_record();
  // Locked after the record is stored, since a locked collection could not have taken it.
  lock_default_collection();
  Fixture f;
  // The platform would grant a session, so the failure below can be put down to the store.
  f.platform.answer("/api/sso/client-session", session_reply("user-1", kRefresh));
  auto inv = call("orlim_signin_share", {{"ticket", kTicket}}, own_window());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(answer_text(run(f.shell, inv, f.env())), "error: no-vault");
  EXPECT_EQ(answer_text(signin_forget_task(f.env())), "error: no-vault");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[orlim-signin] adopt: no-vault\n[orlim-signin] forget: no-vault\n");
  auto state = call("orlim_signin_state", json::object(), own_window());
  // State turns an unreadable store into false, not an error. A false therefore means that no
  // usable record could be read, although one may be there.
  EXPECT_EQ(answer_text(run(f.shell, state, f.env())), R"({"signed_in":false})");
}

}  // namespace
}  // namespace orlim::signin

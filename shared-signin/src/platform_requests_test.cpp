/*
 * Runs the sign-in calls over real TLS against a FakePlatform on a local port, and checks both the
 * classified result and what the platform received. A test scripts an answer for a path, makes the
 * call through a client that client_for points at that port, then compares the failure kind and
 * often the recorded requests. Two tests need no fake platform: one reads the production settings,
 * the other feeds replies straight to read_json_reply.
 */
#include "shared-signin/src/platform_requests.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "shared-signin/src/http_client_testing.hpp"
#include "shared-signin/tests/signin_test_support.hpp"

namespace orlim::signin {
namespace {

using namespace std::chrono_literals;
using testing::FakePlatform;
using testing::test_certificates;

// The default matches the 8 s request time-out of the production client; the slow-reply test
// passes 1 s to keep its waits short.
std::shared_ptr<SigninHttpClient> client_for(const FakePlatform& platform, std::chrono::milliseconds timeout = 8s) {
  return build_signin_http_client_for_tests(test_certificates().ca_file, platform.port(), timeout);
}

// The script for one answer in the form FakePlatform takes; tests that need extra keys such as
// "hang_body" write the object out themselves.
nlohmann::json reply(int status, const std::string& body) { return {{"status", status}, {"body", body}}; }

// Names are compared with exact case and the first match wins. The "<absent>" result lets a table
// expect a missing header with the same string comparison as a present one.
std::string header(const nlohmann::json& request, const std::string& name) {
  for (const auto& h : request["headers"]) {
    if (h[0].get<std::string>() == name) return h[1].get<std::string>();
  }
  return "<absent>";
}

// Maps success to nullopt, so one EXPECT_EQ against an optional covers both a wanted error and a
// wanted success.
template <class T>
std::optional<NetErrorKind> failure(const NetResult<T>& result) {
  if (const auto* kind = std::get_if<NetErrorKind>(&result)) return *kind;
  return std::nullopt;
}

// Each case goes through the whole path of request_sso_ticket, so the table covers status, body
// parsing and the ticket's own checks. Several failing cases carry a good ticket in the body,
// which shows that the status or the malformed rest decides, not the ticket text.
TEST(PlatformRequests, TicketRepliesAreClassified) {
  FakePlatform platform;
  auto client = client_for(platform);
  struct Case {
    const char* name;
    nlohmann::json answer;
    std::optional<NetErrorKind> want_error;
    const char* want_ticket;
  } cases[] = {
      {"ticket of 16 bytes", reply(200, R"({"ticket":"abcdefghijklmnop"})"), std::nullopt, "abcdefghijklmnop"},
      {"ticket of 15 bytes", reply(200, R"({"ticket":"abcdefghijklmno"})"), NetErrorKind::BadReply, nullptr},
      {"ticket is a number", reply(200, R"({"ticket":1234567890123456789})"), NetErrorKind::BadReply, nullptr},
      {"ticket missing", reply(200, R"({"other":"abcdefghijklmnop"})"), NetErrorKind::BadReply, nullptr},
      {"reply is an array", reply(200, R"(["abcdefghijklmnop"])"), NetErrorKind::BadReply, nullptr},
      {"401 whatever the body", reply(401, R"({"ticket":"abcdefghijklmnop"})"), NetErrorKind::Refused, nullptr},
      {"403", reply(403, ""), NetErrorKind::Refused, nullptr},
      {"500", reply(500, R"({"ticket":"abcdefghijklmnop"})"), NetErrorKind::Unavailable, nullptr},
      {"204 with an empty body", reply(204, ""), NetErrorKind::BadReply, nullptr},
      {"text after the value", reply(200, R"({"ticket":"abcdefghijklmnop"} x)"), NetErrorKind::BadReply, nullptr},
      {"an extra member nested 100,000 levels",
       reply(200, R"({"ticket":"abcdefghijklmnop","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}"),
       NetErrorKind::BadReply, nullptr},
      {"white space after the value", reply(200, "{\"ticket\":\"abcdefghijklmnop\"} \r\n\t"), std::nullopt,
       "abcdefghijklmnop"},
      {"redirect is not followed",
       {{"status", 302}, {"body", ""}, {"headers", {{"Location", "/api/sso/ticket2"}}}},
       NetErrorKind::Unavailable, nullptr},
  };
  // The redirect target would hand out a good ticket, so a client that followed the 302 would
  // succeed and fail that case.
  platform.answer("/api/sso/ticket2", reply(200, R"({"ticket":"abcdefghijklmnop"})"));
  for (const auto& c : cases) {
    platform.answer("/api/sso/ticket", c.answer);
    const auto result = request_sso_ticket(*client, "access-1");
    EXPECT_EQ(failure(result), c.want_error) << c.name;
    // Without the second condition std::get would throw on an unexpected error and end the loop;
    // the mismatch has already been reported above.
    if (c.want_ticket != nullptr && !failure(result)) {
      EXPECT_EQ(std::get<0>(result), c.want_ticket) << c.name;
    }
  }
  // Second check on the redirect case: no request may have gone to "/api/sso/ticket2".
  for (const auto& request : platform.requests()) EXPECT_EQ(request["path"], "/api/sso/ticket");
}

// The four calls are made in the order of the want table, since recorded requests are matched to
// it by index. The inputs contain spaces to show that values travel unchanged.
TEST(PlatformRequests, RequestsCarryExactBodiesAndHeaders) {
  FakePlatform platform;
  auto client = client_for(platform);
  platform.answer("/api/sso/ticket", reply(200, R"({"ticket":"abcdefghijklmnop"})"));
  platform.answer("/api/sso/client-session",
                  reply(200, R"({"user":{"id":"u1"},"token":"tok","refreshToken":"ref"})"));
  platform.answer("/api/auth/refresh", reply(200, R"({"token":"tok","refreshToken":"ref"})"));
  platform.answer("/api/auth/logout", reply(200, ""));

  (void)request_sso_ticket(*client, " access LEAKMARK ");
  (void)request_client_session(*client, "ticket LEAKMARK");
  (void)request_token_refresh(*client, "refresh-LEAKMARK");
  request_logout(*client, "refresh-LEAKMARK");

  const auto requests = platform.requests();
  // ASSERT rather than EXPECT: with fewer than four requests the loop below would index past the
  // end.
  ASSERT_EQ(requests.size(), 4u);
  // The two spaces after "Bearer" are intended: one belongs to the prefix, the other is the
  // token's own leading space. In the logout body "everywhere" stands before "refreshToken"
  // because keys are sorted.
  const struct {
    const char* path;
    const char* body;
    const char* authorization;
  } want[] = {
      {"/api/sso/ticket", R"({"panel":"mivo-desktop"})", "Bearer  access LEAKMARK "},
      {"/api/sso/client-session", R"({"ticket":"ticket LEAKMARK"})", "<absent>"},
      {"/api/auth/refresh", R"({"refreshToken":"refresh-LEAKMARK"})", "<absent>"},
      {"/api/auth/logout", R"({"everywhere":true,"refreshToken":"refresh-LEAKMARK"})", "<absent>"},
  };
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(requests[i]["method"], "POST");
    EXPECT_EQ(requests[i]["path"], want[i].path);
    EXPECT_EQ(requests[i]["body"], want[i].body) << want[i].path;
    EXPECT_EQ(header(requests[i], "Authorization"), want[i].authorization) << want[i].path;
    EXPECT_EQ(header(requests[i], "User-Agent"), "OrlimDesktop-Signin/0.1.0");
    EXPECT_EQ(header(requests[i], "Content-Type"), "application/json");
    // The connection goes to a local port, yet the Host header must still name the platform.
    EXPECT_EQ(header(requests[i], "Host"), build::kPlatformHost);
    // libcurl can add "Expect: 100-continue" to a POST on its own and then hold the body back
    // while it waits for an interim reply.
    EXPECT_EQ(header(requests[i], "Expect"), "<absent>");
  }
}

// Covers the member checks that follow a good 200. An empty user id fails while empty tokens pass,
// so tightening the token checks would break the two rows with empty strings.
TEST(PlatformRequests, ClientSessionAndRefreshRepliesAreChecked) {
  FakePlatform platform;
  auto client = client_for(platform);
  const struct {
    const char* name;
    const char* body;
    bool ok;
  } sessions[] = {
      {"complete", R"({"user":{"id":"u1"},"token":"t","refreshToken":"r"})", true},
      {"empty token and refresh token", R"({"user":{"id":"u1"},"token":"","refreshToken":""})", true},
      {"empty user id", R"({"user":{"id":""},"token":"t","refreshToken":"r"})", false},
      {"user id a number", R"({"user":{"id":7},"token":"t","refreshToken":"r"})", false},
      {"user not an object", R"({"user":"u1","token":"t","refreshToken":"r"})", false},
      {"token missing", R"({"user":{"id":"u1"},"refreshToken":"r"})", false},
      {"refresh token null", R"({"user":{"id":"u1"},"token":"t","refreshToken":null})", false},
  };
  for (const auto& c : sessions) {
    platform.answer("/api/sso/client-session", reply(200, c.body));
    const auto result = request_client_session(*client, "ticket");
    EXPECT_EQ(!failure(result), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(failure(result), NetErrorKind::BadReply) << c.name;
    }
  }
  platform.answer("/api/sso/client-session", reply(200, R"({"user":{"id":"u1"},"token":"t","refreshToken":"r"})"));
  // The three values differ from one another, so swapped fields in ClientSession would show. On an
  // error std::get throws, which fails the test.
  const auto session = std::get<0>(request_client_session(*client, "ticket"));
  EXPECT_EQ(session.user_id, "u1");
  EXPECT_EQ(session.token, "t");
  EXPECT_EQ(session.refresh_token, "r");

  const struct {
    const char* name;
    const char* body;
    bool ok;
  } refreshes[] = {
      {"both strings", R"({"token":"t","refreshToken":"r"})", true},
      {"both empty", R"({"token":"","refreshToken":""})", true},
      {"token missing", R"({"refreshToken":"r"})", false},
      {"refresh token a number", R"({"token":"t","refreshToken":5})", false},
  };
  for (const auto& c : refreshes) {
    platform.answer("/api/auth/refresh", reply(200, c.body));
    const auto result = request_token_refresh(*client, "refresh-token-0001");
    EXPECT_EQ(!failure(result), c.ok) << c.name;
  }
  platform.answer("/api/auth/refresh", reply(200, R"({"token":"acc","refreshToken":"new"})"));
  // Fixes the order of the pair: access token first, new refresh token second.
  EXPECT_EQ(std::get<0>(request_token_refresh(*client, "refresh-token-0001")), std::make_pair(std::string("acc"), std::string("new")));
}

// A good ticket is scripted, so a token that slipped through would give a success instead of
// Unavailable.
TEST(PlatformRequests, AccessTokenWithControlByteIsRefusedBeforeSending) {
  FakePlatform platform;
  auto client = client_for(platform);
  platform.answer("/api/sso/ticket", reply(200, R"({"ticket":"abcdefghijklmnop"})"));
  for (const char* access : {"abc\r\nX-Injected: 1", "abc\ndef", "del\x7f"}) {
    EXPECT_EQ(failure(request_sso_ticket(*client, access)), NetErrorKind::Unavailable);
  }
  // The explicit length keeps the NUL byte inside the string; built from the literal alone it
  // would end at "a", which is a permitted token.
  EXPECT_EQ(failure(request_sso_ticket(*client, std::string("a\0b", 3))), NetErrorKind::Unavailable);
  // Unavailable is also the result of a failed connection, so only the empty request list proves
  // that nothing was sent.
  EXPECT_TRUE(platform.requests().empty());
}

// With a 1 s time-out that applies to the head and then again to the body, the kind of failure
// tells which of the two was missing: BadReply for the body, Unavailable for the head.
TEST(PlatformRequests, SlowRepliesAreBoundedSeparately) {
  FakePlatform platform;
  auto client = client_for(platform, 1s);
  using Clock = std::chrono::steady_clock;

  // A 401 whose body never ends is refused on its head alone.
  platform.answer("/api/sso/ticket", {{"status", 401}, {"body", "{"}, {"hang_body", true}});
  // The steady clock is used because a change of the system time during the test must not alter
  // the measured span.
  auto start = Clock::now();
  EXPECT_EQ(failure(request_sso_ticket(*client, "access")), NetErrorKind::Refused);
  EXPECT_LT(Clock::now() - start, 1500ms);

  // A 200 whose body never ends: the head arrived, the body ran out of time.
  platform.answer("/api/sso/ticket", {{"status", 200}, {"body", "{\"ticket\":"}, {"hang_body", true}});
  start = Clock::now();
  EXPECT_EQ(failure(request_sso_ticket(*client, "access")), NetErrorKind::BadReply);
  auto took = Clock::now() - start;
  // The body gets its full second before the read is given up, hence the lower bound. Head and
  // body together may take about 2 s, so 4 s leaves slack.
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 4s);

  // No head at all: unavailable after the request time-out.
  platform.answer("/api/sso/ticket", {{"status", 200}, {"hang_head", true}});
  start = Clock::now();
  // No head means post_json gives nullopt, so the scripted 200 never counts.
  EXPECT_EQ(failure(request_sso_ticket(*client, "access")), NetErrorKind::Unavailable);
  took = Clock::now() - start;
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 4s);

  // The logout never reads a body and does not wait for one.
  platform.answer("/api/auth/logout", {{"status", 200}, {"body", "{"}, {"hang_body", true}});
  start = Clock::now();
  request_logout(*client, "refresh-token-0001");
  EXPECT_LT(Clock::now() - start, 1500ms);
}

// The padding is 2 << 20 = 2,097,152 bytes, twice the default body_limit of 1,048,576. The JSON is
// otherwise complete, with both tokens present, so size is the one reason left for BadReply.
TEST(PlatformRequests, OversizedBodyIsBadReply) {
  FakePlatform platform;
  auto client = client_for(platform);
  platform.answer("/api/auth/refresh",
                  reply(200, R"({"token":"t","refreshToken":"r","pad":")" + std::string(2 << 20, 'x') + "\"}"));
  EXPECT_EQ(failure(request_token_refresh(*client, "refresh-token-0001")), NetErrorKind::BadReply);
}

// The client is built as in the other tests; only the certificate differs. The empty request list
// shows that the call failed during the TLS handshake, before the access token could travel.
TEST(PlatformRequests, CertificateForAnotherNameIsUnavailable) {
  FakePlatform platform(/*other_name_certificate=*/true);
  auto client = client_for(platform);
  platform.answer("/api/sso/ticket", reply(200, R"({"ticket":"abcdefghijklmnop"})"));
  EXPECT_EQ(failure(request_sso_ticket(*client, "access")), NetErrorKind::Unavailable);
  EXPECT_TRUE(platform.requests().empty());
}

TEST(PlatformRequests, SystemTrustDoesNotKnowTheTestCa) {
  FakePlatform platform;
  platform.answer("/api/sso/ticket", reply(200, R"({"ticket":"abcdefghijklmnop"})"));
  auto client = build_signin_http_client_for_tests("", platform.port());
  EXPECT_EQ(failure(request_sso_ticket(*client, "access")), NetErrorKind::Unavailable);
}

// Only reads the settings and sends nothing, so it needs no network. The last two checks make sure
// that the test hooks stay unset in the production client.
TEST(PlatformRequests, ProductionClientSettings) {
  const auto client = build_signin_http_client();
  const auto& s = client->settings();
  EXPECT_EQ(s.base_url, std::string("https://") + build::kPlatformHost);
  EXPECT_EQ(s.user_agent, "OrlimDesktop-Signin/0.1.0");
  EXPECT_EQ(s.connect_timeout, 4s);
  EXPECT_EQ(s.request_timeout, 8s);
  EXPECT_TRUE(s.ca_file.empty());
  EXPECT_TRUE(s.connect_to.empty());
}

// Calls read_json_reply without a server, which makes the edges of the 2xx range easy to reach:
// 199 and 300 fail, 299 passes. The body "1" passes too, because this step accepts any JSON value
// and leaves the check for an object to the callers.
TEST(PlatformRequests, ReadJsonReplyClasses) {
  const struct {
    const char* name;
    HttpReply reply;
    std::optional<NetErrorKind> want;
  } cases[] = {
      {"200 with a value", {200, true, "{}"}, std::nullopt},
      {"299 with a value", {299, true, "1"}, std::nullopt},
      {"300", {300, true, "{}"}, NetErrorKind::Unavailable},
      {"199", {199, true, "{}"}, NetErrorKind::Unavailable},
      {"401", {401, false, ""}, NetErrorKind::Refused},
      {"403", {403, false, ""}, NetErrorKind::Refused},
      {"404", {404, false, ""}, NetErrorKind::Unavailable},
      {"body not read", {200, false, ""}, NetErrorKind::BadReply},
      {"two values", {200, true, "{} {}"}, NetErrorKind::BadReply},
      {"leading byte-order mark", {200, true, "\xEF\xBB\xBF{}"}, NetErrorKind::BadReply},
      {"surrounding JSON white space", {200, true, " \t\r\n{} \n"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(read_json_reply(c.reply)), c.want) << c.name;
}

}  // namespace
}  // namespace orlim::signin

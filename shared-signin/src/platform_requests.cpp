/*
 * Sends the sign-in POSTs as JSON and sorts each outcome into a value or a NetErrorKind. For the
 * calls that return a value, control runs from body_text through post_json to read_json_reply, and
 * the caller then checks the members it needs. A failure from the shared steps is passed on
 * unchanged; a 2xx reply with a missing or wrongly typed member becomes BadReply. No state is kept
 * between calls, so a ticket or refresh token has to be handed on by the caller.
 */
#include "shared-signin/src/platform_requests.hpp"

#include "base/bounded_json.hpp"

namespace orlim::signin {
namespace {

// Invalid UTF-8 inside a string is written as U+FFFD; with nlohmann's default handler dump would
// throw instead.
std::string body_text(const nlohmann::json& body) {
  // nlohmann's objects keep their keys sorted, which is the order the platform expects.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

NetResult<nlohmann::json> post_and_read(const SigninHttpClient& client, const std::string& path,
                                        const nlohmann::json& body, const std::vector<std::string>& headers = {}) {
  const auto reply = client.post_json(path, body_text(body), headers, /*read_body=*/true);
  if (!reply) return NetErrorKind::Unavailable;
  return read_json_reply(*reply);
}

// Gives null for a non-object, a missing key and a non-string alike, so callers need one check.
// The pointer refers into value and is good only while that JSON lives.
const std::string* string_member(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative and count as
// below 0x20. Tab is allowed.
bool has_control_byte(const std::string& text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

const char* net_error_word(NetErrorKind kind) {
  switch (kind) {
    case NetErrorKind::Refused: return "refused";
    case NetErrorKind::Unavailable: return "unavailable";
    case NetErrorKind::BadReply: break;
  }
  return "bad-reply";
}

// Status is judged before body_read, because post_json leaves the body of a non-2xx reply unread:
// a 401 must come out as Refused, not BadReply.
NetResult<nlohmann::json> read_json_reply(const HttpReply& reply) {
  if (reply.status == 401 || reply.status == 403) return NetErrorKind::Refused;
  if (reply.status < 200 || reply.status > 299) return NetErrorKind::Unavailable;
  if (!reply.body_read) return NetErrorKind::BadReply;
  // The parser would skip a leading byte-order mark; only JSON white space may stand there.
  if (reply.body.starts_with("\xEF\xBB\xBF")) return NetErrorKind::BadReply;
  auto read = read_bounded_json(reply.body);
  if (!read.ok()) return NetErrorKind::BadReply;
  return std::move(read.value);
}

NetResult<std::string> request_sso_ticket(const SigninHttpClient& client, const std::string& access) {
  // Refused before anything is sent, so the token cannot split the header.
  if (has_control_byte(access)) return NetErrorKind::Unavailable;
  auto reply = post_and_read(client, "/api/sso/ticket", nlohmann::json{{"panel", "mivo-desktop"}},
                             {"Authorization: Bearer " + access});
  if (auto* kind = std::get_if<NetErrorKind>(&reply)) return *kind;
  const auto* ticket = string_member(std::get<nlohmann::json>(reply), "ticket");
  // A ticket of 15 bytes is a BadReply, one of 16 passes; size counts bytes, not characters.
  if (ticket == nullptr || ticket->size() < 16) return NetErrorKind::BadReply;
  return *ticket;
}

NetResult<ClientSession> request_client_session(const SigninHttpClient& client, const std::string& ticket) {
  auto reply = post_and_read(client, "/api/sso/client-session", nlohmann::json{{"ticket", ticket}});
  if (auto* kind = std::get_if<NetErrorKind>(&reply)) return *kind;
  const auto& value = std::get<nlohmann::json>(reply);
  // Stays null when the reply is no object or has no "user"; a "user" of another type is turned
  // away by string_member.
  const nlohmann::json* user = nullptr;
  if (value.is_object()) {
    const auto it = value.find("user");
    if (it != value.end()) user = &*it;
  }
  const std::string* id = user != nullptr ? string_member(*user, "id") : nullptr;
  // Only the user id must be non-empty; empty token strings are accepted below.
  if (id == nullptr || id->empty()) return NetErrorKind::BadReply;
  const auto* token = string_member(value, "token");
  if (token == nullptr) return NetErrorKind::BadReply;
  const auto* refresh = string_member(value, "refreshToken");
  if (refresh == nullptr) return NetErrorKind::BadReply;
  return ClientSession{*id, *token, *refresh};
}

NetResult<std::pair<std::string, std::string>> request_token_refresh(const SigninHttpClient& client,
                                                                     const std::string& refresh_token) {
  auto reply = post_and_read(client, "/api/auth/refresh", nlohmann::json{{"refreshToken", refresh_token}});
  if (auto* kind = std::get_if<NetErrorKind>(&reply)) return *kind;
  const auto& value = std::get<nlohmann::json>(reply);
  const auto* token = string_member(value, "token");
  if (token == nullptr) return NetErrorKind::BadReply;
  const auto* refresh = string_member(value, "refreshToken");
  if (refresh == nullptr) return NetErrorKind::BadReply;
  return std::make_pair(*token, *refresh);
}

// The outcome is dropped, so a caller cannot tell whether the platform took the logout. The call
// still blocks until a reply head or the deadline.
void request_logout(const SigninHttpClient& client, const std::string& refresh_token) {
  (void)client.post_json("/api/auth/logout", body_text(nlohmann::json{{"everywhere", true}, {"refreshToken", refresh_token}}),
                         {}, /*read_body=*/false);
}

}  // namespace orlim::signin

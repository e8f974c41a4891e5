// The four sign-in calls to the platform and the classes of their outcomes.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "shared-signin/src/http_client.hpp"

namespace orlim::signin {

enum class NetErrorKind { Refused, Unavailable, BadReply };

// "refused", "unavailable", "bad-reply".
const char* net_error_word(NetErrorKind kind);

struct ClientSession {
  std::string user_id;
  std::string token;
  std::string refresh_token;
};

template <class T>
using NetResult = std::variant<T, NetErrorKind>;

NetResult<nlohmann::json> read_json_reply(const HttpReply& reply);

NetResult<std::string> request_sso_ticket(const SigninHttpClient& client, const std::string& access);
NetResult<ClientSession> request_client_session(const SigninHttpClient& client, const std::string& ticket);
// (access token, new refresh token)
NetResult<std::pair<std::string, std::string>> request_token_refresh(const SigninHttpClient& client,
                                                                     const std::string& refresh_token);
void request_logout(const SigninHttpClient& client, const std::string& refresh_token);

}  // namespace orlim::signin

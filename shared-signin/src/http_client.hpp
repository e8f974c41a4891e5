// The blocking HTTPS client of the sign-in requests (libcurl, system trust only).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orlim::signin {

struct HttpClientSettings {
  std::string base_url;                           // "https://" + platform host, no trailing slash
  std::string user_agent;                         // empty: no User-Agent header
  std::chrono::milliseconds connect_timeout{0};   // 0: libcurl's default
  std::chrono::milliseconds request_timeout{0};   // until the reply head; again for the body
  std::size_t body_limit = 1 << 20;               // a longer body is a failed read
  // Test hooks, only set through the testing factory: a CA file replacing the system
  // trust, and libcurl CONNECT_TO entries that point the platform host at a local port.
  std::string ca_file;
  std::vector<std::string> connect_to;
};

struct HttpReply {
  long status = 0;
  bool body_read = false;  // the whole body arrived within its deadline and cap
  std::string body;        // only when body_read
};

class SigninHttpClient {
 public:
  explicit SigninHttpClient(HttpClientSettings settings) : settings_(std::move(settings)) {}

  const HttpClientSettings& settings() const { return settings_; }

  // One POST of a JSON body to base_url + path. The body of a reply is read only when
  // read_body is set and the status is 2xx. nullopt: nothing sent, or no reply head
  // within the deadline (connection, TLS, time-out or a refused header value).
  std::optional<HttpReply> post_json(const std::string& path, const std::string& json_body,
                                     const std::vector<std::string>& extra_headers,
                                     bool read_body) const;

 private:
  HttpClientSettings settings_;
};

// "OrlimDesktop-Signin/0.1.0", connect 4 s, request 8 s, platform host, system trust.
std::shared_ptr<SigninHttpClient> build_signin_http_client();

// The platform's base address: "https://" followed by the platform host.
std::string platform_base_url();

}  // namespace orlim::signin

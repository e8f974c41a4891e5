// WHATWG URL record: parsing, resolution against a base, and the getters a page sees.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orlim {

class Url {
 public:
  std::string href() const;
  std::string protocol() const;  // "https:"
  std::string username() const { return username_; }
  std::string password() const { return password_; }
  std::string host() const;      // hostname plus ":port" when a port is set
  std::string hostname() const { return host_ ? *host_ : std::string(); }
  std::string port() const;
  std::string pathname() const;
  std::string search() const;
  std::string hash() const;
  std::string origin() const;  // "null" for an opaque origin

  std::string scheme() const { return scheme_; }  // "https", lower case
  bool has_host() const { return host_.has_value(); }
  bool is_special() const;
  bool has_opaque_path() const { return opaque_path_; }
  // The port written in the URL; none when it was omitted or equal to the scheme's default.
  std::optional<uint16_t> port_number() const { return port_; }
  // The port written in the URL, else the scheme's default (none for file and other schemes).
  std::optional<uint16_t> port_or_default() const;

  // The host and hostname setters of the URL API. A value that does not parse leaves the
  // host as it was; with set_host, a bad port after a good host keeps the new host.
  void set_host(std::string_view value) { set_host_part(value, /*hostname_only=*/false); }
  void set_hostname(std::string_view value) { set_host_part(value, /*hostname_only=*/true); }

  bool operator==(const Url& other) const { return href() == other.href(); }

 private:
  friend class UrlParser;
  void set_host_part(std::string_view value, bool hostname_only);

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialised: domain, IPv4 dotted, "[v6]", opaque or ""
  std::optional<uint16_t> port_;
  bool opaque_path_ = false;
  std::string opaque_;              // the path when opaque_path_
  std::vector<std::string> path_;   // segments otherwise
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses `input` (UTF-8), relative to `base` when given. Errors read "invalid URL: <reason>"
// and never quote the input, which may carry credentials.
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// Host parser of the URL rules, exposed for callers that check a bare host.
// `opaque` selects the rules of non-special schemes. Answers the serialised host.
Result<std::string> parse_url_host(std::string_view input, bool opaque);

// Default port of a special scheme (http 80, https 443, ws 80, wss 443, ftp 21).
std::optional<uint16_t> default_port_for_scheme(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace orlim

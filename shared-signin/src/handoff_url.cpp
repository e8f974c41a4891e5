/*
 * Turns a ticket and a next path into the address that opens a web session, percent-encoding both
 * so that neither can add a query parameter of its own. session_handoff_url does not normalise
 * next; that is a separate step through normalize_next_path.
 */
#include "shared-signin/src/handoff_url.hpp"

#include "base/text.hpp"
#include "shared-signin/src/http_client.hpp"

namespace orlim::signin {

std::string percent_encode_query_value(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    // Where char is signed, a byte such as 0xC3 would be negative and c >> 4 would index outside
    // kHex.
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string normalize_next_path(std::string_view address) {
  std::string_view text = trim_ws(address);
  if (const size_t scheme_end = text.find("://"); scheme_end != std::string_view::npos) {
    text.remove_prefix(scheme_end + 3);
  }
  const size_t start = text.find_first_of("/?#");
  if (start == std::string_view::npos) return "/";
  std::string path;
  // A query or fragment directly after the host still needs a path: "?x=1" becomes "/?x=1".
  if (text[start] != '/') path.push_back('/');
  path.append(text.substr(start));
  // Counts surplus leading slashes: "//elsewhere/p" would otherwise be read as an address on the
  // host "elsewhere".
  size_t extra = 0;
  while (path.size() - extra > 1 && path.compare(extra, 2, "//") == 0) ++extra;
  path.erase(0, extra);
  return path.empty() ? "/" : path;
}

std::string session_handoff_url(std::string_view ticket, std::string_view next) {
  return platform_base_url() + "/api/sso/session?ticket=" + percent_encode_query_value(ticket) +
         "&next=" + percent_encode_query_value(next);
}

}  // namespace orlim::signin

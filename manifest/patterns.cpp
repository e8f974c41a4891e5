#include "manifest/patterns.hpp"

namespace orlim::manifest {

LabelPattern LabelPattern::compile(std::string_view text) {
  LabelPattern p;
  p.text_ = std::string(text);
  std::size_t start = 0;
  while (true) {
    std::size_t star = text.find('*', start);
    p.pieces_.emplace_back(text.substr(start, star == std::string_view::npos ? star : star - start));
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
  return p;
}

bool LabelPattern::matches(std::string_view label) const {
  // pieces_[0] anchors the start and the last piece the end; the middle pieces are taken
  // greedily left to right, which is enough for "*" alone.
  if (pieces_.size() == 1) return label == pieces_[0];
  const std::string& first = pieces_.front();
  const std::string& last = pieces_.back();
  if (label.size() < first.size() + last.size()) return false;
  if (label.substr(0, first.size()) != first) return false;
  if (label.substr(label.size() - last.size()) != last) return false;
  std::size_t pos = first.size();
  const std::size_t end = label.size() - last.size();
  for (std::size_t i = 1; i + 1 < pieces_.size(); ++i) {
    std::size_t found = label.substr(0, end).find(pieces_[i], pos);
    if (found == std::string_view::npos) return false;
    pos = found + pieces_[i].size();
  }
  return true;
}

namespace {

bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

Result<UrlPattern> UrlPattern::compile(std::string_view text) {
  auto fail = [&](const char* why) {
    return err("URL pattern \"" + std::string(text) + "\": " + why);
  };
  UrlPattern p;
  p.text_ = std::string(text);
  std::size_t sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return fail("expected scheme://host");
  std::string_view scheme = text.substr(0, sep);
  if (!(scheme[0] >= 'a' && scheme[0] <= 'z')) return fail("bad scheme");
  for (char c : scheme) {
    if (!is_scheme_char(c)) return fail("bad scheme");
  }
  std::string_view rest = text.substr(sep + 3);
  std::size_t host_end = rest.find_first_of("/?#");
  std::string_view host = rest.substr(0, host_end);
  std::string_view tail = host_end == std::string_view::npos ? std::string_view{} : rest.substr(host_end);
  // Empty, "/" or "/*" path and no query or fragment: any path, query and fragment.
  if (!(tail.empty() || tail == "/" || tail == "/*")) return fail("only any path is supported");
  if (host.empty()) return fail("empty host");
  if (host.find('@') != std::string_view::npos) return fail("user info is not supported");
  if (host.find(':') != std::string_view::npos) return fail("only the default port is supported");
  if (host.substr(0, 2) == "*.") {
    p.host_glob_ = true;
    host.remove_prefix(1);  // keep the "."
  }
  if (host.empty() || host == ".") return fail("empty host");
  for (char c : host) {
    if (!is_host_char(c)) return fail("host must be lower-case ASCII letters, digits, \"-\" and \".\"");
  }
  p.scheme_ = std::string(scheme);
  p.host_ = std::string(host);
  return p;
}

bool UrlPattern::matches(std::string_view url) const {
  auto parsed = orlim::parse_url(url);
  return parsed && matches(*parsed);
}

bool UrlPattern::matches(const Url& url) const {
  if (url.scheme() != scheme_) return false;
  // The parser drops an explicit default port, so no port number means the default one.
  if (url.port_number().has_value()) return false;
  if (!url.has_host()) return false;
  const std::string host = url.hostname();
  if (!host_glob_) return host == host_;
  return host.size() >= host_.size() && host.compare(host.size() - host_.size(), host_.size(), host_) == 0;
}

}  // namespace orlim::manifest

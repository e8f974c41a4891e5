// Caller patterns of the capability: window labels and page addresses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/url.hpp"

namespace orlim::manifest {

// A label wildcard: "*" matches any run of characters (none included); every other
// character matches itself, case included.
class LabelPattern {
 public:
  static LabelPattern compile(std::string_view text);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::vector<std::string> pieces_;  // the text split at each "*"
};

// The part of URL patterns the capability uses: a scheme, a host that is a literal or
// "*." followed by a domain, no port (so only the scheme's default port matches), and
// any path, query and fragment. "https://host", "https://host/" and
// "https://*.domain/*" compile; a port, user info or a narrower path does not.
class UrlPattern {
 public:
  static Result<UrlPattern> compile(std::string_view text);
  bool matches(const Url& url) const;
  // `url` is the page's absolute address; one that does not parse matches nothing.
  bool matches(std::string_view url) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string scheme_;
  std::string host_;       // literal host, or the suffix after "*" for a glob
  bool host_glob_ = false;  // host_ holds ".domain" and any run may stand before it
};

}  // namespace orlim::manifest

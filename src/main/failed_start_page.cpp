#include "main/failed_start_page.hpp"

#include <glib.h>

#include "base/js_quote.hpp"
#include "base/url.hpp"
#include "main/failed_start_html.hpp"

namespace orlim {

namespace {

std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// A script string literal that cannot close the <script> element around it.
std::string script_literal(std::string_view text) {
  std::string quoted = js_quote(text);
  std::string out;
  for (char c : quoted) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string font_data_url(const std::vector<std::uint8_t>* font) {
  if (font == nullptr || font->empty()) return "";
  gchar* b64 = g_base64_encode(font->data(), font->size());
  std::string out = std::string("data:font/woff2;base64,") + b64;
  g_free(b64);
  return out;
}

std::string host_of(const std::string& uri, std::string_view start_url) {
  for (std::string_view candidate : {std::string_view(uri), start_url}) {
    auto url = parse_url(candidate);
    if (url && url->has_host() && !url->hostname().empty()) return url->hostname();
  }
  return uri;
}

}  // namespace

const char* load_failure_key(fw::LoadFailure reason) {
  switch (reason) {
    case fw::LoadFailure::NameNotFound: return "name-not-found";
    case fw::LoadFailure::CertificateRefused: return "certificate";
    case fw::LoadFailure::TimedOut: return "timed-out";
    case fw::LoadFailure::NoNetwork: break;
  }
  return "no-network";
}

std::string failed_start_page(const FailedStartInputs& in) {
  const std::pair<std::string_view, std::string> values[] = {
      {"@HOST@", html_escape(host_of(in.failing_uri, in.start_url))},
      {"@REASON@", load_failure_key(in.reason)},
      {"@START@", script_literal(in.start_url)},
      {"@LANG@", script_literal(in.lang)},
      {"@FONT@", font_data_url(in.font)},
  };
  // One pass, so that no value is read again as a placeholder.
  std::string out;
  const std::string_view page = kFailedStartHtml;
  size_t pos = 0;
  while (pos < page.size()) {
    bool replaced = false;
    if (page[pos] == '@') {
      for (const auto& [token, value] : values) {
        if (page.compare(pos, token.size(), token) == 0) {
          out += value;
          pos += token.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out.push_back(page[pos++]);
  }
  return out;
}

}  // namespace orlim

/*
 * Tracks which address a page's messages may be checked against, using one stored address and one
 * pending flag. Starting a load hides the address, a commit replaces it, and a failure uncovers
 * the old one. Both address changes and message senders are judged by comparing the results of
 * origin_of.
 */
#include "framework/committed_address.hpp"

#include <cctype>

namespace orlim::fw {

void CommittedAddress::load_started() { pending_ = true; }

void CommittedAddress::load_committed(std::string uri) {
  committed_ = std::move(uri);
  pending_ = false;
}

void CommittedAddress::load_failed_before_commit() { pending_ = false; }

void CommittedAddress::uri_changed(const std::string& uri) {
  if (pending_ || !committed_) return;
  auto now = origin_of(*committed_);
  auto next = origin_of(uri);
  // Two missing origins would compare equal, hence the test that both exist: "about:blank" never
  // moves to "about:blank#x".
  if (now && next && *now == *next) committed_ = uri;
}

std::optional<std::string> CommittedAddress::current() const {
  if (pending_) return std::nullopt;
  return committed_;
}

std::optional<std::string> address_for_message(const CommittedAddress& address, const std::string& sender_origin) {
  auto url = address.current();
  if (!url) return std::nullopt;
  auto origin = origin_of(*url);
  if (!origin || *origin != sender_origin) return std::nullopt;
  return url;
}

std::optional<std::string> origin_of(const std::string& uri) {
  auto colon = uri.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = uri[i];
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  if (uri.compare(colon + 1, 2, "//") != 0) return std::nullopt;
  size_t start = colon + 3;
  auto end = uri.find_first_of("/?#", start);
  if (end == std::string::npos) end = uri.size();
  // The search runs backwards from the end of the authority, so an "@" in the path is not seen,
  // and one before the authority is ruled out by the check against start.
  auto at = uri.rfind('@', end);
  if (at != std::string::npos && at >= start) start = at + 1;  // user name and password are no part of it
  std::string out = uri.substr(0, colon + 3) + uri.substr(start, end - start);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace orlim::fw

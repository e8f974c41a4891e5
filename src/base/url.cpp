// The URL parser's state machine and the record's serialisers.
#include "base/url.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "base/url_internal.hpp"

namespace orlim {

using namespace url_detail;

// The comparison is case-sensitive, so callers pass a scheme that is already lower case, as the
// scheme state makes it. A special scheme makes '\' count as '/' and sends the host through the
// domain rules instead of the opaque ones.
bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

std::optional<uint16_t> default_port_for_scheme(std::string_view s) {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return std::nullopt;
}

namespace {

bool is_c0_or_space(unsigned char c) { return c <= 0x20; }

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// The pair counts when the input ends there or a delimiter follows: "C|" and "C:/x" match, while
// "C:x" is an ordinary segment.
bool starts_with_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }

// The path state keeps percent escapes undecoded, so the encoded spellings must be recognised
// here. Otherwise "/a/%2E%2e/b" would keep its parent segment instead of giving "/b".
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

Error url_error(const char* reason) { return err(std::string("invalid URL: ") + reason); }

}  // namespace

// Serves a single input, because run() moves url_ out at the end. base_ is borrowed and must
// outlive run(); null means there is no base. The input must already be trimmed and free of tabs
// and line breaks, which parse_url sees to.
class UrlParser {
 public:
  UrlParser(std::string input, const Url* base) : in_(std::move(input)), base_(base) {}

  Result<Url> run();

 private:
  enum class State {
    kSchemeStart, kScheme, kNoScheme, kSpecialRelativeOrAuthority, kPathOrAuthority, kRelative,
    kRelativeSlash, kSpecialAuthoritySlashes, kSpecialAuthorityIgnoreSlashes, kAuthority, kHost,
    kPort, kFile, kFileSlash, kFileHost, kPathStart, kPath, kOpaquePath, kQuery, kFragment,
  };

  // Past the end this answers -1, which the states treat as one more character. The cast keeps
  // bytes from 0x80 up positive, so a 0xFF byte is not taken for the end.
  int at(size_t i) const { return i < in_.size() ? static_cast<unsigned char>(in_[i]) : -1; }
  std::string_view remaining_from(size_t i) const {
    return i < in_.size() ? std::string_view(in_).substr(i) : std::string_view();
  }
  bool special() const { return is_special_scheme(url_.scheme_); }
  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }
  // "?" opens the query and "#" the fragment; answers whether c was one of them.
  bool enter_query_or_fragment(int c, State& state) {
    if (c == '?') {
      // The optional must be engaged even while empty: the query and fragment states dereference
      // it, and href() prints a bare "?" or "#" because of it.
      url_.query_ = std::string();
      state = State::kQuery;
    } else if (c == '#') {
      url_.fragment_ = std::string();
      state = State::kFragment;
    } else {
      return false;
    }
    return true;
  }
  // Dereferences base_ unchecked; the relative states that call it are entered only when a base
  // exists.
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  std::string in_;
  const Url* base_;
  Url url_;
};

Result<Url> UrlParser::run() {
  State state = State::kSchemeStart;
  // Scratch text shared by the states. A state that is done with it clears it, since the next one
  // appends to whatever is there. Two hand-overs keep it on purpose: the first scheme letter, and
  // a drive letter found in the file host state.
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;

  // The pointer may step back one before the start ("start over"), hence signed.
  for (long p = 0;; ++p) {
    const size_t up = static_cast<size_t>(p);
    // A state that does --p before leaving cancels the loop's ++p, so the next state reads the
    // same character again, the end marker included. A ++p skips a character that was already
    // checked by lookahead.
    const int c = at(up);
    switch (state) {
      case State::kSchemeStart:
        if (c >= 0 && is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --p;
        }
        break;

      case State::kScheme:
        if (c >= 0 && (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.')) {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          url_.scheme_ = std::move(buffer);
          // A moved-from string has an unspecified value, so it is emptied before another state
          // appends to it.
          buffer.clear();
          if (url_.scheme_ == "file") {
            state = State::kFile;
          } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (special()) {
            state = State::kSpecialAuthoritySlashes;
          } else if (at(up + 1) == '/') {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            // No slash follows the colon, as in "mailto:a@b". The rest is kept as one string,
            // without host or segments, and dots in it are not resolved.
            url_.opaque_path_ = true;
            state = State::kOpaquePath;
          }
        } else {
          // No ':' ended the scheme, so the input is read again from its start as a relative
          // reference; p becomes 0 through the loop's ++p.
          buffer.clear();
          state = State::kNoScheme;
          p = -1;
        }
        break;

      case State::kNoScheme:
        // An opaque base has no segments to resolve against, so it accepts a fragment and nothing
        // else: "#x" against "mailto:a" gives "mailto:a#x", while "x" or an empty input fails.
        if (!base_ || (base_->opaque_path_ && c != '#')) return url_error("relative reference without a usable base");
        if (base_->opaque_path_ && c == '#') {
          url_.scheme_ = base_->scheme_;
          url_.opaque_path_ = true;
          url_.opaque_ = base_->opaque_;
          url_.query_ = base_->query_;
          url_.fragment_ = std::string();
          state = State::kFragment;
        } else if (base_->scheme_ != "file") {
          state = State::kRelative;
          --p;
        } else {
          state = State::kFile;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && at(up + 1) == '/') {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        url_.scheme_ = base_->scheme_;
        if (c == '/' || (special() && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          copy_authority_from_base();
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (!enter_query_or_fragment(c, state) && c != -1) {
            url_.query_.reset();
            shorten_path();
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          copy_authority_from_base();
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(up + 1) == '/') ++p;
        else --p;
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          // An earlier '@' turns out to belong to the credentials once another one arrives, so it
          // is put back in encoded form: "a@b@h" gives user name "a%40b" and host "h".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (unsigned char b : buffer) {
            // The first ':' splits name from password. The flag lives outside this loop because
            // credentials may arrive in several buffers; later colons are encoded, so "u:p:q@h"
            // has the password "p%3Aq".
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url_.password_ : url_.username_, b, EncodeSet::kUserinfo);
          }
          buffer.clear();
        } else if (c == -1 || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return url_error("credentials without a host");
          p -= static_cast<long>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::kHost:
        // Colons inside brackets belong to the address, so "[::1]:80" is split at its last ':'.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return url_error("port without a host");
          auto host = parse_url_host(buffer, !special());
          if (!host) return std::move(host).take_error();
          url_.host_ = std::move(*host);
          buffer.clear();
          state = State::kPort;
        } else if (c == -1 || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          --p;
          if (special() && buffer.empty()) return url_error("missing host");
          auto host = parse_url_host(buffer, !special());
          if (!host) return std::move(host).take_error();
          url_.host_ = std::move(*host);
          buffer.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::kPort:
        if (c >= 0 && is_ascii_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == -1 || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (!buffer.empty()) {
            unsigned long port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<unsigned long>(d - '0');
              if (port > 65535) return url_error("port out of range");
            }
            auto def = default_port_for_scheme(url_.scheme_);
            if (def && *def == port) url_.port_.reset();
            else url_.port_ = static_cast<uint16_t>(port);
            buffer.clear();
          }
          state = State::kPathStart;
          --p;
        } else {
          return url_error("invalid port");
        }
        break;

      case State::kFile:
        url_.scheme_ = "file";
        url_.host_ = std::string();
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base_ && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (!enter_query_or_fragment(c, state) && c != -1) {
            url_.query_.reset();
            if (!starts_with_drive_letter(remaining_from(up))) shorten_path();
            else url_.path_.clear();
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base_ && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            if (!starts_with_drive_letter(remaining_from(up)) && !base_->path_.empty() &&
                is_normalized_drive_letter(base_->path_[0])) {
              url_.path_.push_back(base_->path_[0]);
            }
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == -1 || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // The drive letter stays in the buffer and becomes the first path segment.
            state = State::kPath;
          } else if (buffer.empty()) {
            url_.host_ = std::string();
            state = State::kPathStart;
          } else {
            auto host = parse_url_host(buffer, !special());
            if (!host) return std::move(host).take_error();
            if (*host == "localhost") host->clear();
            url_.host_ = std::move(*host);
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::kPathStart:
        if (special()) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (!enter_query_or_fragment(c, state) && c != -1) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      case State::kPath:
        if (c == -1 || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special() && c == '\\');
          // A dot segment that ends the path leaves an empty segment behind to keep the final
          // slash: "/a/b/.." and "/a/." both give "/a/". Before a slash nothing is added, as the
          // next segment follows anyway.
          if (is_double_dot(buffer)) {
            shorten_path();
            if (!slash) url_.path_.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url_.path_.emplace_back();
          } else if (!is_single_dot(buffer)) {
            // Must happen before the push: shorten_path and the base drive check recognise just
            // the ':' form.
            if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url_.path_.push_back(buffer);
          }
          buffer.clear();
          enter_query_or_fragment(c, state);
        } else {
          append_encoded(buffer, static_cast<unsigned char>(c), EncodeSet::kPath);
        }
        break;

      case State::kOpaquePath:
        if (enter_query_or_fragment(c, state) || c == -1) break;
        // A space just before the query or fragment stays visible: a bare one would be
        // lost when either is removed later.
        if (c == ' ' && (at(up + 1) == '?' || at(up + 1) == '#')) {
          url_.opaque_ += "%20";
        } else {
          append_encoded(url_.opaque_, static_cast<unsigned char>(c), EncodeSet::kC0Control);
        }
        break;

      case State::kQuery:
        if (c == '#' || c == -1) {
          const EncodeSet set = special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery;
          // The bytes wait in the buffer until the query ends and are then encoded by scheme: an
          // apostrophe becomes "%27" under http but stays as it is under "foo".
          for (unsigned char b : buffer) append_encoded(*url_.query_, b, set);
          buffer.clear();
          if (c == '#') {
            url_.fragment_ = std::string();
            state = State::kFragment;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::kFragment:
        if (c != -1) append_encoded(*url_.fragment_, static_cast<unsigned char>(c), EncodeSet::kFragment);
        break;
    }
    // Ends after a pass that saw the end marker, unless its state stepped back to let another one
    // see it. The sign is tested first because -1 cast to size_t is huge and would stop a restart
    // or an empty input too early.
    if (p >= 0 && static_cast<size_t>(p) >= in_.size()) break;
  }
  return std::move(url_);
}

Result<Url> parse_url(std::string_view input, const Url* base) {
  size_t begin = 0, end = input.size();
  while (begin < end && is_c0_or_space(input[begin])) ++begin;
  while (end > begin && is_c0_or_space(input[end - 1])) --end;
  std::string cleaned;
  cleaned.reserve(end - begin);
  // Tabs and line breaks vanish from the middle too, so a line break inside "http" does not spoil
  // the scheme.
  for (size_t i = begin; i < end; ++i) {
    char c = input[i];
    if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
  }
  return UrlParser(std::move(cleaned), base).run();
}

// The basic parser's host, file host and port states entered with a state override.
void Url::set_host_part(std::string_view value, bool hostname_only) {
  if (opaque_path_) return;
  std::string in;
  for (char c : value) {
    if (c != '\t' && c != '\n' && c != '\r') in.push_back(c);
  }
  const bool special = is_special();
  size_t p = 0;
  // A ':' does not stop this scan, so "h:80" reaches parse_url_host whole, is rejected there and
  // leaves the file URL's host unchanged.
  if (scheme_ == "file") {
    while (p < in.size() && in[p] != '/' && in[p] != '\\' && in[p] != '?' && in[p] != '#') ++p;
    const std::string buffer = in.substr(0, p);
    if (buffer.empty()) {
      host_ = std::string();
      return;
    }
    auto host = parse_url_host(buffer, false);
    if (!host) return;
    if (*host == "localhost") host->clear();
    host_ = std::move(*host);
    return;
  }
  bool inside_brackets = false;
  for (; p < in.size(); ++p) {
    const char c = in[p];
    if ((c == ':' && !inside_brackets) || c == '/' || c == '?' || c == '#' || (special && c == '\\')) break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
  }
  const std::string buffer = in.substr(0, p);
  if (p < in.size() && in[p] == ':') {
    if (buffer.empty() || hostname_only) return;
    auto host = parse_url_host(buffer, !special);
    if (!host) return;
    // Stored before the port is read, so "h:99999" changes the host and keeps the old port. Digits
    // are read up to the first other character: "h:81x" sets port 81.
    host_ = std::move(*host);
    size_t q = p + 1;
    unsigned long port = 0;
    while (q < in.size() && is_ascii_digit(static_cast<unsigned char>(in[q]))) {
      port = port * 10 + static_cast<unsigned long>(in[q] - '0');
      if (port > 65535) return;
      ++q;
    }
    if (q == p + 1) return;
    auto def = default_port_for_scheme(scheme_);
    if (def && *def == port) {
      port_.reset();
    } else {
      port_ = static_cast<uint16_t>(port);
    }
    return;
  }
  if (special && buffer.empty()) return;
  // Credentials or a port need a host to belong to, so the host cannot be emptied while one of
  // them is set.
  if (buffer.empty() && (!username_.empty() || !password_.empty() || port_)) return;
  auto host = parse_url_host(buffer, !special);
  if (!host) return;
  host_ = std::move(*host);
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::optional<uint16_t> Url::port_or_default() const {
  return port_ ? port_ : default_port_for_scheme(scheme_);
}

std::string Url::protocol() const { return scheme_ + ":"; }

std::string Url::host() const {
  if (!host_) return std::string();
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

// The slash goes before a segment, so a trailing slash is an empty last segment: {"a", ""} prints
// "/a/", and no segments print "".
std::string Url::pathname() const {
  if (opaque_path_) return opaque_;
  std::string out;
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::search() const { return query_ && !query_->empty() ? "?" + *query_ : std::string(); }

std::string Url::hash() const { return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string(); }

std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += '@';
    }
    out += host();
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Keeps "//" at the path's start from reading back as an authority.
    out += "/.";
  }
  out += pathname();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = parse_url(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp") {
    return scheme_ + "://" + host();
  }
  return "null";
}

}  // namespace orlim

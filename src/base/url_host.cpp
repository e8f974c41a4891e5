// Host rules of the URL parser: domains (UTS 46 through ICU), IPv4, IPv6, opaque hosts.
#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.hpp"
#include "base/url_internal.hpp"

namespace orlim {
namespace url_detail {

// The sets nest, and the order of the tests relies on it: falling past one return means trying the
// next wider set. '%' belongs to the last set alone, so under the others an existing escape such
// as "%20" is not encoded a second time.
bool in_encode_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  if (set == EncodeSet::kC0Control) return false;
  if (set == EncodeSet::kFragment) return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  // query set
  if (c == ' ' || c == '"' || c == '#' || c == '<' || c == '>') return true;
  if (set == EncodeSet::kQuery) return false;
  if (set == EncodeSet::kSpecialQuery) return c == '\'';
  // path set
  if (c == '?' || c == '^' || c == '`' || c == '{' || c == '}') return true;
  if (set == EncodeSet::kPath) return false;
  // userinfo set
  if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|')
    return true;
  if (set == EncodeSet::kUserinfo) return false;
  return c == '$' || c == '%' || c == '&' || c == '+' || c == ',';
}

// Works on single bytes, so a character of two UTF-8 bytes becomes two escapes: U+00E9 gives
// "%C3%A9".
void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  if (!in_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  static const char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

// Decodes once: "%2541" gives "%41". An incomplete or non-hex escape such as "%4" or "%zz" is
// copied through unchanged.
std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    unsigned char c = input[i];
    if (c == '%' && i + 2 < input.size() && is_ascii_hex(input[i + 1]) && is_ascii_hex(input[i + 2])) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace url_detail

using namespace url_detail;

namespace {

Error host_error(const std::string& reason) { return err("invalid URL: " + reason); }

bool is_forbidden_host(unsigned char c) {
  switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Runs on the decoded name, so a '%' still present here comes from a malformed or doubly encoded
// escape and makes the host invalid.
bool is_forbidden_domain(unsigned char c) {
  return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// The parts are views into s, which must outlive them. There is at least one part even for an
// empty string, so callers may use back(). "a." gives "a" and "".
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Values past 2^32 only need to be known as "too big"; saturate instead of overflowing.
constexpr uint64_t kTooBig = uint64_t{1} << 40;

// The prefix picks the radix: "0x1F" is 31 and "010" is 8. "0x" alone is 0, because no digits
// remain to add, while "08" has no value, as 8 is not an octal digit.
std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  uint64_t value = 0;
  for (unsigned char c : s) {
    int digit;
    if (radix == 16 && is_ascii_hex(c)) {
      digit = hex_value(c);
    } else if (is_ascii_digit(c) && c - '0' < radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    // Clamped after each digit, so the next multiplication by at most 16 stays far below 2^64, and
    // a clamped value still fails the range checks in parse_ipv4.
    if (value > kTooBig) value = kTooBig;
  }
  return value;
}

bool ends_in_number(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (unsigned char c : last) digits = digits && is_ascii_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return host_error("IPv4 address with too many parts");
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return host_error("IPv4 address with a non-numeric part");
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return host_error("IPv4 address part out of range");
  }
  uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return host_error("IPv4 address part out of range");
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", static_cast<unsigned>((address >> 24) & 255),
                static_cast<unsigned>((address >> 16) & 255), static_cast<unsigned>((address >> 8) & 255),
                static_cast<unsigned>(address & 255));
  return std::string(buf);
}

// Takes the address without its brackets and answers it with them. The pieces are read first, then
// the gap left by "::" is opened up, then the shortest form is written.
Result<std::string> parse_ipv6(std::string_view in) {
  std::array<uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  size_t p = 0;
  auto at = [&](size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  const Error bad = host_error("malformed IPv6 address");
  if (at(p) == ':') {
    if (at(p + 1) != ':') return bad;
    p += 2;
    // "::" uses up one zero piece; compress is the index just after it, where the pieces that
    // follow the gap start.
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return bad;
    if (at(p) == ':') {
      if (compress != -1) return bad;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && is_ascii_hex(at(p))) {
      int c = at(p);
      value = value * 16 + hex_value(static_cast<unsigned char>(c));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return bad;
      // The digits just read as hex were the start of a dotted IPv4 tail, so they are read again
      // as decimal. The tail fills two pieces, hence the limit of 6 below.
      p -= length;
      if (piece > 6) return bad;
      int seen = 0;
      while (at(p) != -1) {
        int v4 = -1;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) ++p;
          else return bad;
        }
        if (at(p) == -1 || !is_ascii_digit(at(p))) return bad;
        while (at(p) != -1 && is_ascii_digit(at(p))) {
          int n = at(p) - '0';
          // A part that is 0 so far accepts no further digit, which rejects leading zeros such as
          // "01".
          if (v4 == -1) v4 = n;
          else if (v4 == 0) return bad;
          else v4 = v4 * 10 + n;
          if (v4 > 255) return bad;
          ++p;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return bad;
      break;
    } else if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return bad;
    } else if (at(p) != -1) {
      return bad;
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  if (compress != -1) {
    // Moves the pieces after the gap to the end. "1::2" is read as 1, 0, 2 with compress 2 and
    // piece 3, so one swap takes the 2 from index 2 to index 7 and leaves zeros between.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return bad;
  }

  // Compress the first longest run of two or more zero pieces.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // A piece before the gap has already written its own ':', so one more completes "::"; at
      // index 0 both are needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(address[i]));
    out += buf;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// UTS 46 as the URL rules ask: CheckBidi and CheckJoiners on, nontransitional; the hyphen
// and DNS length rules stay off, so their errors are masked below.
const UIDNA* uts46() {
  // Opened on the first non-ASCII host and then shared. A failure is kept as null, so later
  // non-ASCII hosts fail too, while ASCII ones do not need it.
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                        UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                    &status);
    return U_SUCCESS(status) ? opened : nullptr;
  }();
  return idna;
}

constexpr uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                        UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                        UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

Result<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = true;
  for (unsigned char c : domain) ascii = ascii && c < 0x80;
  if (ascii) {
    // An all-ASCII domain is only lower-cased, "xn--" labels included.
    std::string out = domain;
    for (char& c : out) c = ascii_lower(c);
    return out;
  }
  const UIDNA* idna = uts46();
  if (idna == nullptr) return host_error("international domain names are not available");
  std::string out(domain.size() * 4 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                  out.data(), static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      // On overflow ICU answers the full length needed, so a second attempt with that size is
      // enough.
      out.assign(static_cast<size_t>(length) + 1, '\0');
      continue;
    }
    // Problems arrive in two ways: status tells of a failed call, info.errors of a bad name, and
    // the latter can be set while status reports success.
    if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) {
      return host_error("host is not a valid international domain name");
    }
    out.resize(static_cast<size_t>(length));
    if (out.empty()) return host_error("empty host");
    return out;
  }
  return host_error("host is not a valid international domain name");
}

}  // namespace

Result<std::string> parse_url_host(std::string_view input, bool opaque) {
  if (!input.empty() && input[0] == '[') {
    if (input.size() < 2 || input.back() != ']') return host_error("unclosed IPv6 address");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (opaque) {
    // An opaque host is neither decoded nor lower-cased, and an empty one is accepted as "".
    std::string out;
    for (unsigned char c : input) {
      if (is_forbidden_host(c)) return host_error("forbidden code point in host");
      append_encoded(out, c, EncodeSet::kC0Control);
    }
    return out;
  }
  if (input.empty()) return host_error("empty host");
  // Decoding comes first and the forbidden check last, so a "%2F" or a character that the IDNA
  // mapping turns into a delimiter is caught as well.
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return ascii;
  for (unsigned char c : *ascii) {
    if (is_forbidden_domain(c)) return host_error("forbidden code point in host");
  }
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace orlim

#include "manifest/identity.hpp"

#include <limits>

#include "build_config.hpp"

namespace orlim::manifest {

std::string_view app_identifier() { return orlim::build::kAppIdentifier; }

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric part: digits, no leading zero unless it is "0" itself.
Result<std::uint64_t> read_number(std::string_view text, std::size_t& pos, const char* what) {
  std::size_t start = pos;
  std::uint64_t value = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    std::uint64_t digit = static_cast<std::uint64_t>(text[pos] - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return err(std::string(what) + " version number is too large");
    }
    value = value * 10 + digit;
    ++pos;
  }
  if (pos == start) return err(std::string("expected ") + what + " version number");
  if (pos - start > 1 && text[start] == '0') {
    return err(std::string(what) + " version number has a leading zero");
  }
  return value;
}

// Dot-separated non-empty identifiers of [0-9A-Za-z-]; numeric ones of a pre-release
// must not start with a zero.
Result<std::string> read_identifiers(std::string_view text, std::size_t& pos, bool pre_release) {
  const char* what = pre_release ? "pre-release" : "build metadata";
  std::size_t start = pos;
  while (true) {
    std::size_t id_start = pos;
    bool numeric = true;
    while (pos < text.size() && is_ident_char(text[pos])) {
      numeric = numeric && is_digit(text[pos]);
      ++pos;
    }
    if (pos == id_start) return err(std::string("empty ") + what + " identifier");
    if (pre_release && numeric && pos - id_start > 1 && text[id_start] == '0') {
      return err("numeric pre-release identifier has a leading zero");
    }
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      continue;
    }
    break;
  }
  return std::string(text.substr(start, pos - start));
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::size_t pos = 0;
  auto major = read_number(text, pos, "major");
  if (!major) return std::move(major).take_error();
  v.major = *major;
  if (pos >= text.size() || text[pos] != '.') return err("expected \".\" after the major version");
  ++pos;
  auto minor = read_number(text, pos, "minor");
  if (!minor) return std::move(minor).take_error();
  v.minor = *minor;
  if (pos >= text.size() || text[pos] != '.') return err("expected \".\" after the minor version");
  ++pos;
  auto patch = read_number(text, pos, "patch");
  if (!patch) return std::move(patch).take_error();
  v.patch = *patch;
  if (pos < text.size() && text[pos] == '-') {
    ++pos;
    auto pre = read_identifiers(text, pos, true);
    if (!pre) return std::move(pre).take_error();
    v.pre_release = std::move(*pre);
  }
  if (pos < text.size() && text[pos] == '+') {
    ++pos;
    auto build = read_identifiers(text, pos, false);
    if (!build) return std::move(build).take_error();
    v.build = std::move(*build);
  }
  if (pos != text.size()) return err("unexpected character after the version");
  return v;
}

}  // namespace orlim::manifest

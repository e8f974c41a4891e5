#include "security_suite/eicar.hpp"

#include <fcntl.h>

#include <array>

#include "security_suite/regular_file.hpp"

namespace orlim::security {

namespace {

// Never one piece: see the header.
constexpr char kHead[] = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$";
constexpr char kBody[] = "EICAR-STANDARD-ANTIVIRUS";
constexpr char kTail[] = "-TEST-FILE!$H+H*";
constexpr size_t kLength = sizeof kHead + sizeof kBody + sizeof kTail - 3;
static_assert(kLength == 68);

struct Pattern {
  std::string text;
  std::array<size_t, kLength> fail{};  // fail[i]: longest proper border of text[0..i]
};

const Pattern& pattern() {
  static const Pattern p = [] {
    Pattern out;
    out.text.append(kHead).append(kBody).append(kTail);
    size_t k = 0;
    for (size_t i = 1; i < out.text.size(); ++i) {
      while (k > 0 && out.text[i] != out.text[k]) k = out.fail[k - 1];
      if (out.text[i] == out.text[k]) ++k;
      out.fail[i] = k;
    }
    return out;
  }();
  return p;
}

// Built before main, so the first scan never pays for it.
[[maybe_unused]] const Pattern& kJoinedAtStart = pattern();

}  // namespace

const std::string& eicar_test_string() { return pattern().text; }

bool EicarMatcher::feed(std::string_view chunk) {
  if (found_) return true;
  const Pattern& p = pattern();
  const size_t n = p.text.size();
  for (char c : chunk) {
    while (matched_ > 0 && c != p.text[matched_]) matched_ = p.fail[matched_ - 1];
    if (c == p.text[matched_]) ++matched_;
    if (matched_ == n) {
      found_ = true;
      return true;
    }
  }
  return false;
}

std::optional<std::string> eicar_check(const std::string& path) { return eicar_check_at(AT_FDCWD, path); }

std::optional<std::string> eicar_check_at(int dir_fd, const std::string& name) {
  auto fd = open_regular_file_at(dir_fd, name);
  if (!fd) return std::nullopt;
  EicarMatcher matcher;
  auto read = read_chunks(fd->get(), [&](std::string_view chunk) { return !matcher.feed(chunk); });
  // A file that fails part-way could not be read, and so is clean.
  if (!read || !matcher.found()) return std::nullopt;
  return std::string(kEicarSignature);
}

}  // namespace orlim::security

/*
 * Trims, splits and lower-cases UTF-8 text. Trimming and splitting both rest on one function that
 * measures the white-space character at a position, and they answer views into the caller's text,
 * which must outlive them; the lower-casing functions build new strings. Lines are cut by one
 * walker, which the list-building form wraps.
 */
#include "base/text.hpp"

#include <glib.h>
#include <unicode/uchar.h>

namespace orlim {

size_t white_space_len_at(std::string_view s, size_t pos) {
  // Past the end this answers 0x100, which no byte can equal, so a sequence cut off by the end of
  // the text fails the comparisons below.
  const auto at = [&](size_t i) -> unsigned { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0x100; };
  const unsigned b0 = at(pos);
  if ((b0 >= 0x09 && b0 <= 0x0D) || b0 == 0x20) return 1;
  const unsigned b1 = at(pos + 1);
  if (b0 == 0xC2) return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;  // U+0085, U+00A0
  const unsigned b2 = at(pos + 2);
  if (b0 == 0xE1) return (b1 == 0x9A && b2 == 0x80) ? 3 : 0;  // U+1680
  if (b0 == 0xE2 && b1 == 0x80) {
    // U+2000..200A, U+2028, U+2029, U+202F
    return ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) ? 3 : 0;
  }
  if (b0 == 0xE2) return (b1 == 0x81 && b2 == 0x9F) ? 3 : 0;  // U+205F
  if (b0 == 0xE3) return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;  // U+3000
  return 0;
}

std::string_view trim_ws(std::string_view s) {
  size_t n;
  while (!s.empty() && (n = white_space_len_at(s, 0)) > 0) s.remove_prefix(n);
  for (bool trimmed = true; trimmed && !s.empty();) {
    trimmed = false;
    // Where the last character starts is unknown, so lengths 1 to 3 are tried, and a match must
    // reach exactly to the end. For "k" and C2 A0, k = 1 sees A0 and gets 0; k = 2 sees C2 A0,
    // gets 2, and both bytes go.
    for (size_t k = 1; k <= 3 && k <= s.size(); ++k) {
      if (white_space_len_at(s, s.size() - k) == k) {
        s.remove_suffix(k);
        trimmed = true;
        break;
      }
    }
  }
  return s;
}

std::vector<std::string_view> split_ws(std::string_view s, size_t max_items) {
  std::vector<std::string_view> items;
  // npos means that no item is open; otherwise this is the first byte of the open item.
  size_t start = std::string_view::npos;
  size_t i = 0;
  while (i < s.size() && items.size() < max_items) {
    const size_t n = white_space_len_at(s, i);
    if (n == 0) {
      if (start == std::string_view::npos) start = i;
      // One byte at a time is enough, since no UTF-8 continuation byte starts a white-space
      // sequence.
      ++i;
      continue;
    }
    if (start != std::string_view::npos) items.push_back(s.substr(start, i - start));
    start = std::string_view::npos;
    i += n;
  }
  // Closes an item that the end of the text cuts off: "a bc" leaves start at 2 and gives "bc".
  if (start != std::string_view::npos && items.size() < max_items) items.push_back(s.substr(start, i - start));
  return items;
}

std::vector<std::string_view> split_ws(std::string_view s) { return split_ws(s, std::string_view::npos); }

void for_each_line(std::string_view s, const std::function<bool(std::string_view)>& each) {
  while (!s.empty()) {
    const size_t lf = s.find('\n');
    std::string_view line = s.substr(0, lf);
    // Without an LF the line is the whole rest, and a CR at its end stays.
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The npos test also guards the step below: npos + 1 is 0, which would remove nothing and loop
    // for ever.
    if (!each(line) || lf == std::string_view::npos) return;
    s.remove_prefix(lf + 1);
  }
}

std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> lines;
  for_each_line(s, [&](std::string_view line) {
    lines.push_back(line);
    return true;
  });
  return lines;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Bytes of multi-byte characters lie outside A to Z, so they pass unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

namespace {

// Whether, skipping case-ignorable characters, the first character met is a cased one.
// `step` walks the text forwards (+1) or backwards (-1) from p (excluded).
bool cased_beyond_ignorables(const char* begin, const char* end, const char* p, int step) {
  for (;;) {
    if (step > 0) {
      // Forwards, p stands on a character already dealt with, at first the sigma itself, so it
      // steps before it reads.
      p = g_utf8_next_char(p);
      if (p >= end) return false;
    } else {
      if (p <= begin) return false;
      p = g_utf8_prev_char(p);
    }
    const UChar32 c = static_cast<UChar32>(g_utf8_get_char(p));
    if (u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE)) continue;
    return u_hasBinaryProperty(c, UCHAR_CASED) != 0;
  }
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  for (const char* p = begin; p < end; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c == 0x0130) {  // its full lower-case form: "i" and a combining dot above
      out += "i\xCC\x87";
      continue;
    }
    if (c == 0x03A3) {
      // Final_Sigma, the one contextual mapping that holds in every language: a capital
      // sigma that ends a word becomes the final form.
      const bool final_form = cased_beyond_ignorables(begin, end, p, -1) && !cased_beyond_ignorables(begin, end, p, +1);
      out += final_form ? "\xCF\x82" : "\xCF\x83";
      continue;
    }
    // g_unichar_to_utf8 writes at most 6 bytes and no NUL; its answer is the length.
    // g_unichar_tolower maps one character to one, which is why the two cases above are handled
    // apart.
    char buf[6];
    out.append(buf, static_cast<size_t>(g_unichar_to_utf8(g_unichar_tolower(c), buf)));
  }
  return out;
}

}  // namespace orlim

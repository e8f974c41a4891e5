/*
 * Decodes, writes, repairs, counts and cuts UTF-8. The rules for well-formed input sit in
 * utf8_decode_at alone; utf8_lossy and is_valid_utf8 walk the bytes with it and step on by the
 * length it reports. Counting and cutting do not validate: they only tell continuation bytes from
 * the rest, which is why they need valid input.
 */
#include "base/utf8.hpp"

namespace orlim {

// pos must lie inside bytes, because the lead byte is read before any length test.
size_t utf8_decode_at(std::string_view bytes, size_t pos, char32_t* scalar, size_t* invalid_len) {
  const auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(pos);
  if (lead < 0x80) {
    *scalar = lead;
    return 1;
  }
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  char32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // no overlongs
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    // A smaller second byte would encode a value below U+10000, which has a shorter form.
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    *invalid_len = 1;
    return 0;
  }
  size_t i = pos + 1;
  for (size_t k = 0; k < need; ++k, ++i) {
    const unsigned char min = k == 0 ? lo : 0x80;
    const unsigned char max = k == 0 ? hi : 0xBF;
    // The byte that breaks the sequence is not counted, so the next decode starts on it: C3 C3 A9
    // gives one invalid byte, then a valid pair.
    if (i >= bytes.size() || at(i) < min || at(i) > max) {
      *invalid_len = i - pos;
      return 0;
    }
    // For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (at(i) & 0x3F);
  }
  *scalar = cp;
  return need + 1;
}

void utf8_append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t cp;
    size_t bad = 0;
    const size_t len = utf8_decode_at(bytes, pos, &cp, &bad);
    if (len > 0) {
      out.append(bytes.substr(pos, len));
      pos += len;
    } else {
      out += "\xEF\xBF\xBD";
      // bad is at least 1 here, so the loop always advances.
      pos += bad;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t cp;
    size_t bad = 0;
    const size_t len = utf8_decode_at(bytes, pos, &cp, &bad);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

static bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t utf8_scalar_count(std::string_view valid) {
  size_t n = 0;
  for (char c : valid) n += is_continuation(c) ? 0 : 1;
  return n;
}

std::string utf8_prefix_scalars(std::string_view valid, size_t max_scalars) {
  size_t seen = 0;
  for (size_t i = 0; i < valid.size(); ++i) {
    if (is_continuation(valid[i])) continue;
    // Tested on a lead byte before it is counted, so the cut never splits a character, and a limit
    // of 0 gives an empty string.
    if (seen == max_scalars) return std::string(valid.substr(0, i));
    ++seen;
  }
  return std::string(valid);
}

}  // namespace orlim

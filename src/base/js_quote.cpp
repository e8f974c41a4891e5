#include "base/js_quote.hpp"

#include <glib.h>

#include <cstdio>

#include "base/utf8.hpp"

namespace orlim {

static bool is_printable(char32_t c) {
  switch (g_unichar_type(static_cast<gunichar>(c))) {
    case G_UNICODE_SPACE_SEPARATOR:
      return c == ' ';
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_SURROGATE:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
      return false;
    default:
      return true;
  }
}

std::string js_quote(std::string_view input) {
  const std::string text = is_valid_utf8(input) ? std::string(input) : utf8_lossy(input);
  std::string out = "\"";
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = 0;
    size_t bad = 0;
    const size_t len = utf8_decode_at(text, pos, &c, &bad);
    pos += len;  // text is valid, so len > 0
    // `pos` is already past this character, so the NUL case can look at the one that follows.
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0:
        // "\0" before a digit would read as a legacy octal escape.
        out += (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ? "\\u{0}" : "\\0";
        continue;
      default: break;
    }
    if (is_printable(c)) {
      utf8_append(out, c);
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    }
  }
  out += '"';
  return out;
}

}  // namespace orlim

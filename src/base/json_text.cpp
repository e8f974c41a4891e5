/*
 * Appends JSON strings and unsigned numbers to text the caller is building, leaving what is
 * already there in place.
 */
#include "base/json_text.hpp"

#include <charconv>

#include "base/utf8.hpp"

namespace orlim {

void append_json_string(std::string& out, std::string_view text) {
  if (!is_valid_utf8(text)) {
    const std::string valid = utf8_lossy(text);
    // Recurses once at most, since the lossy copy is valid.
    return append_json_string(out, valid);
  }
  static const char* hex = "0123456789abcdef";
  out += '"';
  size_t plain = 0;  // the start of the bytes not written yet
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The unsigned byte matters: parts of multi-byte characters are 0x80 or more and stay in the
    // plain run, copied in one piece at the next escape or at the end.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(text, plain, text.size() - plain);
  out += '"';
}

void append_json_number(std::string& out, uint64_t value) {
  // The largest 64-bit value has 20 digits, so to_chars cannot run out of room.
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out.append(buf, end);
}

}  // namespace orlim

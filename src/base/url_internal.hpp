// Pieces shared by the URL parser files; not part of the public API.
#pragma once

#include <string>
#include <string_view>

namespace orlim::url_detail {

enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo, kComponent };

bool in_encode_set(unsigned char c, EncodeSet set);
// Appends byte `c`, percent-encoded when it belongs to `set`.
void append_encoded(std::string& out, unsigned char c, EncodeSet set);
std::string percent_decode(std::string_view input);

inline bool is_ascii_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex(unsigned char c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline int hex_value(unsigned char c) { return is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace orlim::url_detail

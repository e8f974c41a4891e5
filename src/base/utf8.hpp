// UTF-8 checks and the lossy decoding used for paths and outside programs' output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orlim {

// Every maximal invalid subpart becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Both expect valid UTF-8.
size_t utf8_scalar_count(std::string_view valid);
std::string utf8_prefix_scalars(std::string_view valid, size_t max_scalars);

// Decodes the sequence at bytes[pos]. Answers its length and sets *scalar when it is
// well formed; otherwise answers 0 and sets *invalid_len to the length of the maximal
// invalid subpart (at least 1).
size_t utf8_decode_at(std::string_view bytes, size_t pos, char32_t* scalar, size_t* invalid_len);

void utf8_append(std::string& out, char32_t scalar);

}  // namespace orlim

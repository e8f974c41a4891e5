// Decoder of one base64 upload chunk. Hand-written because its rules are laxer than a
// strict decoder's (no padding needed, white space anywhere, the first "=" ends it) and
// stricter than a forgiving one's (any other byte fails the chunk).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace orlim {

inline constexpr const char* kBadBase64Text = "bad base64";

Result<std::vector<uint8_t>> decode_base64_chunk(std::string_view text);

// The same into `out`, which ends up holding exactly the decoded bytes. Its storage is
// reused: a caller that keeps `out` from chunk to chunk allocates and clears it once.
Result<void> decode_base64_chunk_into(std::string_view text, std::vector<uint8_t>& out);

}  // namespace orlim

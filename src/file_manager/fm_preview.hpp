// Preview of one file: media inline, the start of a text, or a verdict.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace orlim::fm {

inline constexpr uint64_t MEDIA_INLINE_MAX = 12582912;
inline constexpr size_t PREVIEW_TEXT_MAX = 262144;
inline constexpr size_t BINARY_PROBE_LEN = 8000;

// The MIME type of a lower-cased extension, or none when it is no media type.
std::optional<std::string_view> preview_media_type(std::string_view ext);

Result<nlohmann::json> fm_preview(const std::string& path);

}  // namespace orlim::fm

// Pictures that pages hand to the image plugin, kept as straight RGBA rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace orlim::fw {

struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

Result<Image> image_from_rgba(std::vector<uint8_t> rgba, uint32_t width, uint32_t height);
// Any format gdk-pixbuf reads (PNG, JPEG, ICO, ...).
Result<Image> decode_image(const std::vector<uint8_t>& bytes);
Result<Image> load_image(const std::string& path);

}  // namespace orlim::fw

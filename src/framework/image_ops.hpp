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

// The largest picture the shell decodes or keeps: a few bytes of SVG can name a size
// that takes gigabytes and seconds to paint.
inline constexpr uint32_t kMaxImageSide = 8192;
inline constexpr uint64_t kMaxImageBytes = uint64_t{256} << 20;

// Refused before any pixel is made when width or height exceeds kMaxImageSide or the
// RGBA rows would exceed kMaxImageBytes.
Result<void> check_image_size(uint64_t width, uint64_t height);

Result<Image> image_from_rgba(std::vector<uint8_t> rgba, uint32_t width, uint32_t height);
// Any format gdk-pixbuf reads (PNG, JPEG, ICO, SVG, ...). Errors are English texts of our
// own, never the toolkit's translated ones. Blocks: keep it off the GTK thread.
Result<Image> decode_image(const std::vector<uint8_t>& bytes);
// A failing system call reads "{message} (os error N)".
Result<Image> load_image(const std::string& path);

}  // namespace orlim::fw

#include "framework/image_ops.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace orlim::fw {
namespace {

Image from_pixbuf(GdkPixbuf* pixbuf) {
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf))
                                                     : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  Image img;
  img.width = static_cast<uint32_t>(gdk_pixbuf_get_width(rgba));
  img.height = static_cast<uint32_t>(gdk_pixbuf_get_height(rgba));
  int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  img.rgba.reserve(size_t{img.width} * img.height * 4);
  for (uint32_t y = 0; y < img.height; ++y) {
    const guint8* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
    img.rgba.insert(img.rgba.end(), row, row + size_t{img.width} * 4);
  }
  g_object_unref(rgba);
  return img;
}

Error gerror_text(GError* error, const char* fallback) {
  std::string text = error ? error->message : fallback;
  if (error) g_error_free(error);
  return Error{text};
}

}  // namespace

Result<Image> image_from_rgba(std::vector<uint8_t> rgba, uint32_t width, uint32_t height) {
  if (uint64_t{width} * height * 4 != rgba.size()) {
    return Error{"image data is " + std::to_string(rgba.size()) + " bytes, but " + std::to_string(width) + "x" +
                 std::to_string(height) + " RGBA needs " + std::to_string(uint64_t{width} * height * 4)};
  }
  return Image{width, height, std::move(rgba)};
}

Result<Image> decode_image(const std::vector<uint8_t>& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
  if (ok) ok = gdk_pixbuf_loader_close(loader, &error);
  else gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (!pixbuf) {
    g_object_unref(loader);
    return gerror_text(error, "unrecognised image data");
  }
  Image img = from_pixbuf(pixbuf);
  g_object_unref(loader);
  return img;
}

Result<Image> load_image(const std::string& path) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (!pixbuf) return gerror_text(error, "unrecognised image file");
  Image img = from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  return img;
}

}  // namespace orlim::fw

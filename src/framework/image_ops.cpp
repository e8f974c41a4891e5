/*
 * Turns encoded pictures, from memory or a file, into tightly packed RGBA rows within fixed size
 * limits, and holds ready-made rows to the same limits. load_image reads a file under a byte cap
 * and passes it to decode_image, which feeds a GdkPixbufLoader in chunks. The loader announces the
 * dimensions through on_size_prepared, which records them in a SizeSeen on decode_image's stack
 * and marks those it refuses. from_pixbuf copies a finished picture out, while decode_error and
 * too_big supply the failure texts.
 */
#include "framework/image_ops.hpp"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/os_error.hpp"
#include "base/unique_fd.hpp"

namespace orlim::fw {
namespace {

constexpr size_t kWriteChunk = 64 * 1024;

Image from_pixbuf(GdkPixbuf* pixbuf) {
  // Either branch yields a reference owned here, so the single unref below fits both.
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf))
                                                     : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  Image img;
  img.width = static_cast<uint32_t>(gdk_pixbuf_get_width(rgba));
  img.height = static_cast<uint32_t>(gdk_pixbuf_get_height(rgba));
  int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  img.rgba.reserve(size_t{img.width} * img.height * 4);
  // Copied row by row because the stride may exceed width * 4, and such padding must not reach
  // img.rgba.
  for (uint32_t y = 0; y < img.height; ++y) {
    const guint8* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
    img.rgba.insert(img.rgba.end(), row, row + size_t{img.width} * 4);
  }
  g_object_unref(rgba);
  return img;
}

// The toolkit's messages follow the user's language; ours are English.
Error decode_error(GError* error) {
  const char* text = "the image could not be decoded";
  if (error != nullptr && error->domain == GDK_PIXBUF_ERROR) {
    switch (error->code) {
      case GDK_PIXBUF_ERROR_UNKNOWN_TYPE: text = "unrecognised image format"; break;
      case GDK_PIXBUF_ERROR_CORRUPT_IMAGE: text = "the image data is damaged"; break;
      case GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY: text = "not enough memory for the image"; break;
      default: break;
    }
  }
  // Frees the error it was given, so the caller must not touch it afterwards.
  if (error != nullptr) g_error_free(error);
  return Error{text};
}

Error too_big(uint64_t width, uint64_t height) {
  return Error{"image of " + std::to_string(width) + "x" + std::to_string(height) +
               " pixels is larger than this shell decodes (8192x8192, 256 MiB)"};
}

struct SizeSeen {
  int width = 0, height = 0;
  bool refused = false;
};

// Comes before any pixel is allocated; a refused size is shrunk to one pixel so that a
// format the loader renders at close (SVG) paints nothing big either.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* seen = static_cast<SizeSeen*>(data);
  seen->width = width;
  seen->height = height;
  // Zero needs its own test here, since check_image_size accepts it.
  if (width <= 0 || height <= 0 || !check_image_size(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) {
    seen->refused = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);
  }
}

}  // namespace

Result<void> check_image_size(uint64_t width, uint64_t height) {
  // The sides are tested first, so the product cannot overflow. 8192x8192 needs 8192 * 8192 * 4 =
  // 268435456 bytes, exactly 256 MiB, and still passes.
  if (width <= kMaxImageSide && height <= kMaxImageSide && width * height * 4 <= kMaxImageBytes) return {};
  return too_big(width, height);
}

Result<Image> image_from_rgba(std::vector<uint8_t> rgba, uint32_t width, uint32_t height) {
  if (auto size = check_image_size(width, height); !size) return std::move(size).take_error();
  if (uint64_t{width} * height * 4 != rgba.size()) {
    return Error{"image data is " + std::to_string(rgba.size()) + " bytes, but " + std::to_string(width) + "x" +
                 std::to_string(height) + " RGBA needs " + std::to_string(uint64_t{width} * height * 4)};
  }
  return Image{width, height, std::move(rgba)};
}

Result<Image> decode_image(const std::vector<uint8_t>& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  SizeSeen seen;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &seen);
  GError* error = nullptr;
  bool ok = true;
  // Feeding in chunks lets the loop stop soon after a size is refused, leaving the rest of the
  // input unread.
  for (size_t at = 0; ok && !seen.refused && at < bytes.size(); at += kWriteChunk) {
    ok = gdk_pixbuf_loader_write(loader, bytes.data() + at, std::min(kWriteChunk, bytes.size() - at), &error);
  }
  if (ok && !seen.refused) {
    ok = gdk_pixbuf_loader_close(loader, &error);
  } else {
    // A loader must be closed before its last reference goes. This close reports no error of its
    // own, so the one from the failed write is kept.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  // A refusal outranks whatever error the loader gave, so the caller learns the real dimensions.
  if (seen.refused) {
    if (error != nullptr) g_error_free(error);
    g_object_unref(loader);
    return too_big(static_cast<uint64_t>(std::max(seen.width, 0)), static_cast<uint64_t>(std::max(seen.height, 0)));
  }
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (!pixbuf) {
    g_object_unref(loader);
    return decode_error(error);
  }
  if (error != nullptr) g_error_free(error);
  // The pixbuf belongs to the loader, so its pixels are copied before the loader is released.
  Image img = from_pixbuf(pixbuf);
  g_object_unref(loader);
  return img;
}

Result<Image> load_image(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Error{os_error_text(errno)};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Error{os_error_text(errno)};
  if (S_ISDIR(st.st_mode)) return Error{os_error_text(EISDIR)};
  // An encoded picture is never larger than the largest one it may decode to.
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxImageBytes) {
    return Error{"image file is larger than this shell decodes (256 MiB)"};
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{os_error_text(errno)};
    if (n == 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
    // The fstat check covers only regular files, and a file can grow while it is read, so the
    // running total is checked too. It overshoots by at most one buffer.
    if (bytes.size() > kMaxImageBytes) return Error{"image file is larger than this shell decodes (256 MiB)"};
  }
  return decode_image(bytes);
}

}  // namespace orlim::fw

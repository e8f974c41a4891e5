#include "file_manager/fm_preview.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/os_error.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"

namespace orlim::fm {

using nlohmann::json;

namespace {

struct MediaType {
  std::string_view ext, mime;
};

constexpr MediaType PREVIEW_MEDIA_TYPES[] = {
    {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},     {"png", "image/png"},       {"gif", "image/gif"},
    {"webp", "image/webp"}, {"avif", "image/avif"},    {"bmp", "image/bmp"},       {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"}, {"pdf", "application/pdf"}, {"mp3", "audio/mpeg"},   {"ogg", "audio/ogg"},
    {"wav", "audio/wav"},   {"mp4", "video/mp4"},      {"webm", "video/webm"},
};

std::string base64(const std::string& bytes) {
  if (bytes.empty()) return {};
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

json media_reply(std::string_view mime, const std::string& bytes) {
  return json{{"data", base64(bytes)}, {"kind", "media"}, {"mime", std::string(mime)}};
}

json text_reply(const std::string& text, bool truncated) {
  return json{{"kind", "text"}, {"text", text}, {"truncated", truncated}};
}

// What a size-0 item answers after its 0-byte read; given to FIFOs and devices, which
// are never opened (opening or reading them can wait forever or have side effects).
json empty_reply(std::optional<std::string_view> mime) {
  return mime ? media_reply(*mime, {}) : text_reply({}, false);
}

// Reads at most max_bytes + 1 bytes, so a file that grew past the limit is seen as such.
Result<std::string> read_bounded(int fd, uint64_t max_bytes) {
  std::string out;
  std::vector<char> buf(1 << 16);
  for (;;) {
    const uint64_t room = max_bytes + 1 - out.size();
    const ssize_t n = ::read(fd, buf.data(), static_cast<size_t>(std::min<uint64_t>(buf.size(), room)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{os_error_text(errno)};
    if (n == 0) return out;
    out.append(buf.data(), static_cast<size_t>(n));
    if (out.size() > max_bytes) return out;
  }
}

}  // namespace

std::optional<std::string_view> preview_media_type(std::string_view ext) {
  for (const auto& row : PREVIEW_MEDIA_TYPES) {
    if (row.ext == ext) return row.mime;
  }
  return std::nullopt;
}

Result<json> fm_preview(const std::string& path) {
  if (holds_nul(path)) return Error{os_error_text(EINVAL)};
  struct stat st {};
  if (!stat_long(path, st, true)) return Error{os_error_text(errno)};
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  std::optional<std::string_view> mime;
  if (const auto ext = path_extension(path)) mime = preview_media_type(unicode_lower(utf8_lossy(*ext)));

  if (mime && size > MEDIA_INLINE_MAX) return json{{"kind", "big"}};
  if (S_ISSOCK(st.st_mode)) return Error{os_error_text(ENXIO)};  // what opening it answers
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return empty_reply(mime);

  UniqueFd fd(openat_long(AT_FDCWD, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return Error{os_error_text(errno)};
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return Error{os_error_text(errno)};
  // The read of a folder fails so; checked here, as the item may have been swapped.
  if (S_ISDIR(opened.st_mode)) return Error{os_error_text(EISDIR)};
  if (!S_ISREG(opened.st_mode)) return empty_reply(mime);

  if (mime) {
    auto bytes = read_bounded(fd.get(), MEDIA_INLINE_MAX);
    if (!bytes) return std::move(bytes).take_error();
    if (bytes->size() > MEDIA_INLINE_MAX) return json{{"kind", "big"}};
    return media_reply(*mime, *bytes);
  }

  // One read request, as large as the file up to the text limit; a short read stands.
  std::string buf(static_cast<size_t>(std::min<uint64_t>(size, PREVIEW_TEXT_MAX)), '\0');
  ssize_t n;
  do {
    n = ::read(fd.get(), buf.data(), buf.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Error{os_error_text(errno)};
  buf.resize(static_cast<size_t>(n));
  if (std::memchr(buf.data(), 0, std::min(buf.size(), BINARY_PROBE_LEN))) return json{{"kind", "binary"}};
  return text_reply(utf8_lossy(buf), static_cast<uint64_t>(n) < size);
}

}  // namespace orlim::fm

#include "manifest/assets.hpp"

#include <brotli/decode.h>

#include "base/utf8.hpp"

namespace orlim::manifest {

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  for (const AssetEntry& e : entries_) {
    if (e.key != key) continue;
    // One byte of room beyond the recorded size tells a longer body from an exact one.
    std::vector<std::uint8_t> out(e.size + 1);
    std::size_t decoded = out.size();
    if (BrotliDecoderDecompress(e.stored.size(), e.stored.data(), &decoded, out.data()) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != e.size) {
      return std::nullopt;
    }
    out.resize(decoded);
    return out;
  }
  return std::nullopt;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" not followed by two hex digits stays as it is; bytes that are not UTF-8 become
// U+FFFD.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]);
      int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return utf8_lossy(out);
}

}  // namespace

std::string content_type_for(std::string_view key) {
  if (key.ends_with(".html")) return "text/html; charset=utf-8";
  if (key.ends_with(".png")) return "image/png";
  if (key.ends_with(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

std::optional<Served> serve_asset(const AssetTable& table, std::string_view request_path) {
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  const std::string key = "/" + path;
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (auto body = table.get(candidate)) {
      return Served{candidate, std::move(*body), content_type_for(candidate)};
    }
  }
  return std::nullopt;
}

std::optional<Served> serve_asset(std::string_view request_path) {
  return serve_asset(embedded_assets(), request_path);
}

}  // namespace orlim::manifest

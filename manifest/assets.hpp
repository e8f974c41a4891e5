// The files the program serves itself on its asset scheme, stored Brotli-compressed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orlim::manifest {

struct AssetEntry {
  std::string_view key;  // "/index.html", ...
  std::span<const std::uint8_t> stored;  // Brotli stream
  std::size_t size;      // bytes after decompression
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

  // The decompressed body of exactly `key`, in a fresh buffer; none when there is no
  // such entry or its body does not decompress to its recorded size.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  // Every entry in table order, bodies still compressed.
  std::span<const AssetEntry> entries() const { return entries_; }
  // No content security policy is configured, so no page has hashes.
  std::vector<std::string> csp_hashes(std::string_view /*key*/) const { return {}; }

 private:
  std::span<const AssetEntry> entries_;
};

// The table generated at build time from manifest/frontend.
const AssetTable& embedded_assets();

struct WindowIcon {
  std::span<const std::uint8_t> rgba;  // rows top first, 4 bytes per pixel
  int width;
  int height;
};

// The 32 by 32 picture of "/icon.png", for windows that set no icon of their own.
const WindowIcon& default_window_icon();

struct Served {
  std::string key;  // the entry that answered
  std::vector<std::uint8_t> bytes;
  std::string content_type;
};

// The asset-scheme request path to the entry that answers it: trailing "/" dropped,
// percent-decoded, then the key, key + ".html", key + "/index.html", "/index.html".
std::optional<Served> serve_asset(const AssetTable& table, std::string_view request_path);
std::optional<Served> serve_asset(std::string_view request_path);

// "text/html; charset=utf-8", "image/png", "font/woff2", else "application/octet-stream".
std::string content_type_for(std::string_view key);

}  // namespace orlim::manifest

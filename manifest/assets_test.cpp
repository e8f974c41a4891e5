#include "manifest/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace orlim::manifest {
namespace {

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

TEST(AssetTable, EveryEntryEqualsItsSource) {
  const std::string src = ORLIM_SOURCE_DIR "/manifest/frontend/";
  const std::string built = ORLIM_BINARY_DIR "/manifest/assets/";
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"/index.html", src + "index.html"},
      {"/icon.png", built + "icon.png"},
      {"/vazirmatn.woff2", built + "vazirmatn.woff2"},
      {"/splash.html", src + "splash.html"},
  };
  const auto entries = embedded_assets().entries();
  ASSERT_EQ(entries.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(entries[i].key, rows[i].first);
    auto body = embedded_assets().get(rows[i].first);
    ASSERT_TRUE(body.has_value()) << rows[i].first;
    EXPECT_EQ(*body, read_file(rows[i].second)) << rows[i].first;
    EXPECT_EQ(body->size(), entries[i].size);
  }
}

TEST(AssetTable, IconAndFontFormats) {
  auto png = embedded_assets().get("/icon.png");
  ASSERT_TRUE(png && png->size() > 33);
  const std::vector<std::uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png->begin()));
  EXPECT_EQ(std::string(png->begin() + 12, png->begin() + 16), "IHDR");
  EXPECT_EQ(be32(*png, 16), 256u);  // width
  EXPECT_EQ(be32(*png, 20), 256u);  // height
  EXPECT_EQ((*png)[24], 8);         // bits per channel
  EXPECT_EQ((*png)[25], 6);         // RGBA
  EXPECT_EQ((*png)[28], 0);         // not interlaced

  auto font = embedded_assets().get("/vazirmatn.woff2");
  ASSERT_TRUE(font && font->size() > 4);
  EXPECT_EQ(std::string(font->begin(), font->begin() + 4), "wOF2");
}

TEST(AssetTable, GetMissesAndBrokenBodies) {
  for (const char* key : {"index.html", "/INDEX.HTML", "/index.html ", "", "/"}) {
    EXPECT_FALSE(embedded_assets().get(key).has_value()) << key;
  }
  const std::string text = "<!doctype html>";
  std::vector<std::uint8_t> stored(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t n = stored.size();
  ASSERT_TRUE(BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &n, stored.data()));
  stored.resize(n);
  const std::vector<std::uint8_t> garbage = {1, 2, 3, 4, 5};
  const AssetEntry entries[] = {
      {"/exact", stored, text.size()},
      {"/short", stored, text.size() - 1},
      {"/long", stored, text.size() + 1},
      {"/garbage", garbage, 5},
  };
  const AssetTable table{entries};
  EXPECT_EQ(table.get("/exact"), std::vector<std::uint8_t>(text.begin(), text.end()));
  EXPECT_FALSE(table.get("/short").has_value());
  EXPECT_FALSE(table.get("/long").has_value());
  EXPECT_FALSE(table.get("/garbage").has_value());
  EXPECT_TRUE(table.csp_hashes("/exact").empty());
}

TEST(ServeAsset, RequestPathToEntry) {
  struct Row {
    const char* path;
    const char* key;
    const char* type_prefix;
  };
  const std::vector<Row> rows = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"splash.html", "/splash.html", "text/html"},
      {"/splash.html", "/splash.html", "text/html"},
      {"splash", "/splash.html", "text/html"},
      {"/splash", "/splash.html", "text/html"},
      {"splash/", "/splash.html", "text/html"},
      {"/splash.html/", "/splash.html", "text/html"},
      {"/icon.png", "/icon.png", "image/png"},
      {"icon.png", "/icon.png", "image/png"},
      {"ic%6Fn.png", "/icon.png", "image/png"},
      {"/ic%6fn%2Epng", "/icon.png", "image/png"},
      {"/vazirmatn.woff2", "/vazirmatn.woff2", "font/woff2"},
      {"/js/app.js", "/index.html", "text/html"},
      {"//icon.png", "/index.html", "text/html"},
      {"/Icon.png", "/index.html", "text/html"},
      {"/icon.png//", "/index.html", "text/html"},
      {"/%zz", "/index.html", "text/html"},
      {"/icon.png%", "/index.html", "text/html"},
      {"/icon.png%2", "/index.html", "text/html"},
      {"/%FF%FE", "/index.html", "text/html"},
      {"/icon%00.png", "/index.html", "text/html"},
      {"/../icon.png", "/index.html", "text/html"},
  };
  for (const Row& r : rows) {
    auto served = serve_asset(r.path);
    ASSERT_TRUE(served.has_value()) << r.path;
    EXPECT_EQ(served->key, r.key) << r.path;
    EXPECT_EQ(served->content_type.rfind(r.type_prefix, 0), 0u) << r.path << " " << served->content_type;
    EXPECT_EQ(served->bytes, *embedded_assets().get(r.key)) << r.path;
  }
}

TEST(ServeAsset, NotFoundOnlyWithoutThePlaceholder) {
  const AssetEntry none[] = {{"/other.html", {}, 0}};
  EXPECT_FALSE(serve_asset(AssetTable{none}, "/missing").has_value());
}

TEST(DefaultWindowIcon, SmallFormOfTheIcon) {
  const WindowIcon& icon = default_window_icon();
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  auto alpha = [&](int x, int y) { return icon.rgba[(static_cast<std::size_t>(y) * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);  // transparent background
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 16), 255);
}

}  // namespace
}  // namespace orlim::manifest

#include <gtest/gtest.h>

#include "framework/image_ops.hpp"
#include "framework/path_ops.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace orlim::fw {
namespace {

TEST(PathOps, PosixPathTexts) {
  struct Row {
    const char* op;
    std::string in, want;
  };
  std::vector<Row> rows = {
      {"normalize", "/a//b/./c/../d", "/a/b/d"},
      {"normalize", "a/../../b", "../b"},
      {"normalize", "/../x", "/x"},
      {"normalize", "", "."},
      {"normalize", "a/b/", "a/b/"},
      {"normalize", "./", "./"},
      {"dirname", "/a/b/c", "/a/b"},
      {"dirname", "/a/b/", "/a"},
      {"dirname", "file", "."},
      {"dirname", "/file", "/"},
      {"dirname", "//", "/"},
      {"basename", "/a/b.tar.gz", "b.tar.gz"},
      {"basename", "/a/dir/", "dir"},
      {"basename", "/", ""},
      {"extname", "index.html", ".html"},
      {"extname", "a.b/c", ""},
      {"extname", ".bashrc", ""},
      {"extname", "archive.tar.gz", ".gz"},
      {"extname", "trailing.", "."},
  };
  for (const auto& row : rows) {
    std::string got = row.op == std::string("normalize") ? path_normalize(row.in)
                      : row.op == std::string("dirname") ? path_dirname(row.in)
                      : row.op == std::string("basename") ? path_basename(row.in)
                                                           : path_extname(row.in);
    EXPECT_EQ(got, row.want) << row.op << " " << row.in;
  }
  EXPECT_EQ(path_basename("/a/b.html", ".html"), "b");
  EXPECT_EQ(path_basename("/a/.html", ".html"), ".html");
  EXPECT_TRUE(path_is_absolute("/x"));
  EXPECT_FALSE(path_is_absolute("x/y"));
}

TEST(PathOps, JoinAndResolve) {
  EXPECT_EQ(path_join({"/a", "b", "../c", ""}), "/a/c");
  EXPECT_EQ(path_join({}), ".");
  EXPECT_EQ(path_resolve({"a", "/b", "c/"}, "/cwd"), "/b/c");
  EXPECT_EQ(path_resolve({"x", ".."}, "/cwd/sub"), "/cwd/sub");
  EXPECT_EQ(path_resolve({}, "/cwd"), "/cwd");
}

TEST(PathOps, BaseDirectoriesByNumber) {
  PathRoots r;
  r.home = "/home/u";
  r.cache = "/home/u/.cache";
  r.config = "/home/u/.config";
  r.data = "/home/u/.local/share";
  r.temp = "/tmp";
  r.identifier = "example.app";
  r.download = "/home/u/Downloads";
  struct Row {
    BaseDirectory dir;
    std::optional<std::string> want;
  };
  std::vector<Row> rows = {
      {BaseDirectory::Home, "/home/u"},
      {BaseDirectory::AppConfig, "/home/u/.config/example.app"},
      {BaseDirectory::AppData, "/home/u/.local/share/example.app"},
      {BaseDirectory::AppCache, "/home/u/.cache/example.app"},
      {BaseDirectory::AppLog, "/home/u/.local/share/example.app/logs"},
      {BaseDirectory::Download, "/home/u/Downloads"},
      {BaseDirectory::Temp, "/tmp"},
      {BaseDirectory::Font, "/home/u/.local/share/fonts"},
      {BaseDirectory::Runtime, std::nullopt},  // not set here
      {BaseDirectory::Video, std::nullopt},
  };
  for (const auto& row : rows) {
    auto got = resolve_directory(r, static_cast<int>(row.dir));
    EXPECT_EQ(got.ok() ? std::optional<std::string>(*got) : std::nullopt, row.want) << static_cast<int>(row.dir);
  }
  EXPECT_FALSE(resolve_directory(r, 0).ok());
  EXPECT_FALSE(resolve_directory(r, 99).ok());
}

std::vector<uint8_t> png_of(int w, int h, bool alpha) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h);
  gdk_pixbuf_fill(p, 0x11223344);
  gchar* buf = nullptr;
  gsize len = 0;
  gdk_pixbuf_save_to_buffer(p, &buf, &len, "png", nullptr, nullptr);
  std::vector<uint8_t> out(buf, buf + len);
  g_free(buf);
  g_object_unref(p);
  return out;
}

TEST(ImageOps, DecodedToStraightRgbaRows) {
  auto rgba = decode_image(png_of(3, 2, true));
  ASSERT_TRUE(rgba.ok()) << rgba.error();
  EXPECT_EQ(rgba->width, 3u);
  EXPECT_EQ(rgba->height, 2u);
  ASSERT_EQ(rgba->rgba.size(), 24u);
  EXPECT_EQ((std::vector<uint8_t>(rgba->rgba.begin(), rgba->rgba.begin() + 4)), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));

  auto rgb = decode_image(png_of(5, 1, false));  // no alpha channel: opaque
  ASSERT_TRUE(rgb.ok());
  EXPECT_EQ(rgb->rgba.size(), 20u);
  EXPECT_EQ(rgb->rgba[3], 0xff);

  EXPECT_FALSE(decode_image({1, 2, 3}).ok());
  EXPECT_FALSE(load_image("/nonexistent/x.png").ok());
  EXPECT_TRUE(image_from_rgba(std::vector<uint8_t>(8), 2, 1).ok());
  EXPECT_FALSE(image_from_rgba(std::vector<uint8_t>(7), 2, 1).ok());
}

}  // namespace
}  // namespace orlim::fw

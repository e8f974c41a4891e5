/*
 * Checks the image functions' size limits, pixel layout and error texts. Inputs are built in
 * memory by svg and png_2x1, so only the file error cases touch the disk. The first two tests
 * cover decoding and raw rows; the last runs under a temporary German locale, set up and removed
 * by its fixture, to show that error texts do not follow the user's language.
 */
#include "framework/image_ops.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace orlim::fw {
namespace {

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> svg(unsigned width, unsigned height) {
  return bytes_of("<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(width) + "' height='" +
                  std::to_string(height) + "'><rect width='100%' height='100%' fill='red'/></svg>");
}

std::vector<uint8_t> png_2x1() {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 1);
  guchar* px = gdk_pixbuf_get_pixels(pixbuf);
  // Two pixels with unequal channels and a half-transparent alpha, so swapped channels or
  // premultiplied colours would change the bytes compared later.
  const guchar pixels[8] = {1, 2, 3, 255, 250, 0, 7, 128};
  std::copy(pixels, pixels + 8, px);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  std::vector<uint8_t> out(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return out;
}

TEST(ImageOps, SizeIsJudgedBeforeDecoding) {
  // 8193x1 would need only 32772 bytes, so it is the side limit alone that refuses it; 8192x1 sits
  // right on that limit and must decode.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;  // empty: decodes
  } rows[] = {
      {"150-byte SVG of 16000x16000", svg(16000, 16000),
       "image of 16000x16000 pixels is larger than this shell decodes (8192x8192, 256 MiB)"},
      {"one side too long", svg(8193, 1), "image of 8193x1 pixels is larger than this shell decodes (8192x8192, 256 MiB)"},
      {"longest side allowed", svg(8192, 1), ""},
      {"small PNG", png_2x1(), ""},
  };
  for (const auto& row : rows) {
    const auto start = std::chrono::steady_clock::now();
    auto img = decode_image(row.bytes);
    const auto took = std::chrono::steady_clock::now() - start;
    if (*row.error) {
      ASSERT_FALSE(img.ok()) << row.name;
      EXPECT_EQ(img.error(), row.error) << row.name;
      // Correct text is not enough: the time bound catches a refusal that comes only after the
      // picture was rendered.
      EXPECT_LT(took, std::chrono::milliseconds(500)) << row.name << ": refused only after painting";
    } else {
      EXPECT_TRUE(img.ok()) << row.name << ": " << (img.ok() ? "" : img.error());
    }
  }
  auto png = decode_image(png_2x1());
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(png->width, 2u);
  EXPECT_EQ(png->height, 1u);
  EXPECT_EQ(png->rgba, (std::vector<uint8_t>{1, 2, 3, 255, 250, 0, 7, 128}));
}

TEST(ImageOps, RgbaRowsAreHeldToTheSameLimits) {
  // 9000x0 needs no bytes and so matches the empty vector. Only the side limit can refuse it,
  // which also shows that size is checked before data length.
  EXPECT_EQ(image_from_rgba({}, 9000, 0).error(),
            "image of 9000x0 pixels is larger than this shell decodes (8192x8192, 256 MiB)");
  EXPECT_EQ(image_from_rgba({1, 2, 3}, 1, 1).error(), "image data is 3 bytes, but 1x1 RGBA needs 4");
  EXPECT_TRUE(image_from_rgba({1, 2, 3, 4}, 1, 1).ok());
}

// A German locale made for this test alone (LOCPATH), so the toolkit's catalogues answer
// in German as they do for such a user.
class GermanLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("orlim-locale-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + (dir_ / "de_DE.UTF-8").string() + "' 2>/dev/null";
    // localedef exits with 1 when it only had warnings, which std::system reports as 0x100 in the
    // wait status. Masking that bit accepts exits 0 and 1, while 2 (0x200) or a missing command,
    // 127 (0x7f00), still fails.
    ASSERT_EQ(std::system(cmd.c_str()) & ~0x100, 0) << "localedef (package locales) could not make de_DE.UTF-8";
    ::setenv("LOCPATH", dir_.c_str(), 1);
    ::unsetenv("LANGUAGE");
    // Must follow the LOCPATH change, as the locale is looked up there when it is set. LANGUAGE is
    // cleared because it would take precedence in choosing message catalogues.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  }
  void TearDown() override {
    // The locale and environment belong to the whole process, so they are reset for the tests that
    // follow.
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(GermanLocale, ImageErrorsStayEnglish) {
  // The fixture does reproduce the fault: the toolkit itself answers in German here.
  GError* error = nullptr;
  ASSERT_EQ(gdk_pixbuf_new_from_file("/nonexistent/orlim.png", &error), nullptr);
  const std::string toolkit = error->message;
  g_error_free(error);
  // Without this check the test could pass merely because no German catalogue is installed.
  EXPECT_EQ(toolkit.find("No such file"), std::string::npos) << toolkit;

  const std::string folder = dir_.string();
  const std::string garbage = (dir_ / "garbage.png").string();
  // The temporary stream closes at the end of this statement, so the text is on file before
  // load_image reads it in the table below.
  std::ofstream(garbage) << "not a picture at all";
  const struct {
    const char* name;
    Result<Image> got;
    const char* want;
  } rows[] = {
      {"missing file", load_image("/nonexistent/orlim.png"), "No such file or directory (os error 2)"},
      {"a folder", load_image(folder), "Is a directory (os error 21)"},
      {"unknown bytes from a file", load_image(garbage), "unrecognised image format"},
      {"unknown bytes", decode_image(bytes_of("not a picture at all")), "unrecognised image format"},
      {"bomb", decode_image(svg(16000, 16000)),
       "image of 16000x16000 pixels is larger than this shell decodes (8192x8192, 256 MiB)"},
  };
  for (const auto& row : rows) {
    ASSERT_FALSE(row.got.ok()) << row.name;
    EXPECT_EQ(row.got.error(), row.want) << row.name;
  }
}

}  // namespace
}  // namespace orlim::fw

/*
 * Runs fm_preview on real files, pipes, device links, folders and a socket, and compares the JSON
 * reply or the error text with fixed expectations. Tests that need files build them in a Scratch
 * of their own, so they share no state and can run in any order. Most cases are tables whose loops
 * stream the row's name or path into a failure. The media lookup is also called directly, without
 * the path handling that fm_preview does before it.
 */
#include "file_manager/fm_preview.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "file_manager/tests/fixture.hpp"

namespace orlim::fm {
namespace {

using nlohmann::json;
using testing::Scratch;

TEST(FmPreview, MediaByExtension) {
  Scratch s;
  struct Row {
    const char* name;
    std::string content;
    json reply;
  };
  // The extension alone picks the media type: notes.png holds plain text yet is sent as an image.
  // Contents of one, two and three bytes cover both base64 paddings and none. The explicit length
  // 4 keeps the NUL in song.flac; without it the string would end at "ID3" and preview as text.
  const Row rows[] = {
      {"a.png", "abc", {{"kind", "media"}, {"mime", "image/png"}, {"data", "YWJj"}}},
      {"one.png", "a", {{"kind", "media"}, {"mime", "image/png"}, {"data", "YQ=="}}},
      {"photo.JPG", "\xFF\xD8", {{"kind", "media"}, {"mime", "image/jpeg"}, {"data", "/9g="}}},
      {"notes.png", "plain text", {{"kind", "media"}, {"mime", "image/png"}, {"data", "cGxhaW4gdGV4dA=="}}},
      {"empty.gif", "", {{"kind", "media"}, {"mime", "image/gif"}, {"data", ""}}},
      {"v.WEBM", "x", {{"kind", "media"}, {"mime", "video/webm"}, {"data", "eA=="}}},
      {"movie.mkv", "text", {{"kind", "text"}, {"text", "text"}, {"truncated", false}}},
      {"song.flac", std::string("ID3\0", 4), {{"kind", "binary"}}},
  };
  for (const auto& r : rows) {
    auto reply = fm_preview(s.file(r.name, r.content));
    ASSERT_TRUE(reply) << r.name << ": " << reply.error();
    EXPECT_EQ(*reply, r.reply) << r.name;
  }
}

TEST(FmPreview, MediaTableRows) {
  const std::pair<const char*, const char*> rows[] = {
      {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},   {"png", "image/png"},     {"gif", "image/gif"},
      {"webp", "image/webp"}, {"avif", "image/avif"},  {"bmp", "image/bmp"},     {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"}, {"pdf", "application/pdf"}, {"mp3", "audio/mpeg"}, {"ogg", "audio/ogg"},
      {"wav", "audio/wav"},   {"mp4", "video/mp4"},    {"webm", "video/webm"},
  };
  for (const auto& [ext, mime] : rows) EXPECT_EQ(preview_media_type(ext), mime) << ext;
  // The lookup compares exactly, so "JPG" misses here, while photo.JPG works above because
  // fm_preview lower-cases the extension first.
  for (const char* ext : {"tiff", "mkv", "JPG", "", "jpg "}) EXPECT_FALSE(preview_media_type(ext)) << ext;
}

TEST(FmPreview, InlineLimitIsInclusive) {
  Scratch s;
  auto at_limit = fm_preview(s.sparse("at.png", 12582912));
  ASSERT_TRUE(at_limit);
  EXPECT_EQ((*at_limit)["kind"], "media");
  // Base64 turns 3 bytes into 4 characters: 12582912 / 3 * 4 = 16777216, with no padding.
  EXPECT_EQ((*at_limit)["data"].get_ref<const std::string&>().size(), 16777216u);
  EXPECT_EQ(*fm_preview(s.sparse("over.png", 12582913)), (json{{"kind", "big"}}));
}

TEST(FmPreview, TextAndBinary) {
  Scratch s;
  std::string nul9000(10000, 'a');
  // Index 8999 lies past the 8000 bytes probed for a NUL, so this stays text; index 7999 below is
  // the last one probed.
  nul9000[8999] = '\0';
  std::string nul8000(10000, 'a');
  nul8000[7999] = '\0';
  const std::string mib(1 << 20, 'x');
  // A three-byte character starting two bytes before the limit.
  std::string cut(262142, 'y');
  // The 262144-byte read ends after E2 82, leaving the character without its last byte.
  cut += "\xE2\x82\xAC tail";
  struct Row {
    const char* name;
    std::string content;
    std::string kind;
    size_t text_len;
    bool truncated;
  };
  const Row rows[] = {
      {"fourth", std::string("abc\0def", 7), "binary", 0, false},
      {"nul-at-8000", nul8000, "binary", 0, false},
      {"nul-at-9000", nul9000, "text", 10000, false},
      {"notes.txt", std::string(100, 'n'), "text", 100, false},
      {"big.txt", mib, "text", 262144, true},
      {"empty", "", "text", 0, false},
  };
  for (const auto& r : rows) {
    auto reply = fm_preview(s.file(r.name, r.content));
    ASSERT_TRUE(reply) << r.name;
    EXPECT_EQ((*reply)["kind"], r.kind) << r.name;
    // A binary reply has no "text" or "truncated" key, so the last two columns of those rows are
    // not compared.
    if (r.kind == "text") {
      EXPECT_EQ((*reply)["text"].get_ref<const std::string&>().size(), r.text_len) << r.name;
      EXPECT_EQ((*reply)["truncated"], r.truncated) << r.name;
    }
  }
  auto cut_reply = fm_preview(s.file("cut", cut));
  ASSERT_TRUE(cut_reply);
  const std::string& text = (*cut_reply)["text"].get_ref<const std::string&>();
  // The two leftover bytes become one U+FFFD, itself three bytes long, right after the last 'y'.
  EXPECT_EQ(text.substr(text.size() - 4), "y\xEF\xBF\xBD");
  EXPECT_EQ((*cut_reply)["truncated"], true);
  // Bytes that are not UTF-8 never fail the preview.
  EXPECT_EQ((*fm_preview(s.file("latin1", "caf\xE9")))["text"], "caf\xEF\xBF\xBD");
}

TEST(FmPreview, SpecialItemsAnswerAtOnce) {
  Scratch s;
  s.fifo("pipe");
  s.fifo("pipe.png");
  s.link("/dev/zero", "zero");
  // Reading this endless device would pass the inline limit and answer "big"; the empty media
  // reply shows it was not read.
  s.link("/dev/zero", "zero.mp4");
  s.dir("folder");
  s.dir("folder.png");
  const std::string sock = s.at("sock");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The copy below has no bound of its own; a strictly shorter path also leaves a zero byte from
  // addr{} as its end.
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  std::copy(sock.begin(), sock.end(), addr.sun_path);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const json empty_text = {{"kind", "text"}, {"text", ""}, {"truncated", false}};
  struct Row {
    std::string path;
    json reply;  // a string: the error text
  };
  // The last path names an existing file up to its NUL, so only the NUL check at the start of
  // fm_preview can give this error.
  const Row rows[] = {
      {s.at("pipe"), empty_text},
      {s.at("pipe.png"), {{"kind", "media"}, {"mime", "image/png"}, {"data", ""}}},
      {s.at("zero"), empty_text},
      {s.at("zero.mp4"), {{"kind", "media"}, {"mime", "video/mp4"}, {"data", ""}}},
      {s.at("folder"), "Is a directory (os error 21)"},
      {s.at("folder.png"), "Is a directory (os error 21)"},
      {sock, "No such device or address (os error 6)"},
      {s.at("missing"), "No such file or directory (os error 2)"},
      {s.file("real.txt", "x") + std::string("\0", 1), "Invalid argument (os error 22)"},
  };
  for (const auto& r : rows) {
    auto reply = fm_preview(r.path);
    if (r.reply.is_string()) {
      ASSERT_FALSE(reply) << r.path;
      EXPECT_EQ(reply.error(), r.reply.get<std::string>()) << r.path;
    } else {
      ASSERT_TRUE(reply) << r.path << ": " << reply.error();
      EXPECT_EQ(*reply, r.reply) << r.path;
    }
  }
  ::close(fd);
}

TEST(FmPreview, UnreadableFile) {
  Scratch s;
  const std::string secret = s.file("secret.txt", "x", 0000);
  // Mode 0000 still lets stat succeed, so the error comes from the open. Root could read the file
  // regardless, hence the wrapper.
  EXPECT_EQ(testing::unprivileged([&] { return fm_preview(secret).error(); }), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace orlim::fm

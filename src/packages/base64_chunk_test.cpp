#include "packages/base64_chunk.hpp"

#include <openssl/evp.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace orlim {
namespace {

std::string as_text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The plain one-symbol-at-a-time reading of the rules, kept as the oracle for the
// table-driven decoder.
Result<std::vector<uint8_t>> reference_decode(std::string_view text) {
  std::vector<uint8_t> out;
  uint32_t pending = 0;
  int bits = 0;
  for (unsigned char c : text) {
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    if (c == '=') break;
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    if (v < 0) return err("bad base64");
    pending = (pending << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(pending >> bits));
      pending &= (1u << bits) - 1;
    }
  }
  return out;
}

void expect_same_as_reference(const std::string& text) {
  auto got = decode_base64_chunk(text);
  auto want = reference_decode(text);
  ASSERT_EQ(got.ok(), want.ok()) << testing::PrintToString(text);
  if (want.ok()) {
    EXPECT_EQ(*got, *want) << testing::PrintToString(text);
  } else {
    EXPECT_EQ(got.error(), want.error());
  }
}

TEST(DecodeBase64Chunk, Cases) {
  struct Row {
    const char* name;
    std::string text;
    std::string bytes;
  };
  const Row rows[] = {
      {"four symbols give three bytes", "TWFu", "Man"},
      {"two symbols without padding give one byte", "TQ", "M"},
      {"three symbols give two bytes", "TWE", "Ma"},
      {"a single symbol gives nothing", "T", ""},
      {"empty text gives nothing", "", ""},
      {"line breaks and spaces between symbols are skipped", "T W\r\nF\tu", "Man"},
      {"two padded groups decode to the first only", "TQ==TWFu", "M"},
      {"anything after the first = is ignored", "TWFu=-_!\xff", "Man"},
      {"text starting with = gives nothing", "=TWFu", ""},
      {"the full alphabet", "+/+/", "\xfb\xff\xbf"},
      {"upper, lower and digits", "QWJjMTIz", "Abc123"},
  };
  for (const auto& row : rows) {
    auto got = decode_base64_chunk(row.text);
    ASSERT_TRUE(got.ok()) << row.name << ": " << got.error();
    EXPECT_EQ(as_text(*got), row.bytes) << row.name;
  }
}

TEST(DecodeBase64Chunk, RefusedBytes) {
  const char* rows[] = {
      "TW-u",       // URL-safe alphabet
      "TW_u",       // URL-safe alphabet
      "TW\vu",      // vertical tab is not skipped
      "TW\fu",      // form feed is not skipped
      "TWFu\xc3\xa9",  // non-ASCII
      "TWFu!",
      "TWFu TW.u=",  // bad byte before the first =
  };
  for (const char* text : rows) {
    auto got = decode_base64_chunk(text);
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_EQ(got.error(), "bad base64") << text;
  }
}

TEST(DecodeBase64Chunk, RoundTripWithRandomWhiteSpace) {
  std::mt19937 rng(12345);
  const char spaces[] = {' ', '\t', '\n', '\r'};
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes(rng() % 200);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), bytes.data(),
                            static_cast<int>(bytes.size()));
    encoded.resize(static_cast<size_t>(n));
    if (rng() % 2) {  // padding is optional
      while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
    }
    std::string spaced;
    for (char c : encoded) {
      while (rng() % 4 == 0) spaced.push_back(spaces[rng() % 4]);
      spaced.push_back(c);
    }
    auto got = decode_base64_chunk(spaced);
    ASSERT_TRUE(got.ok()) << spaced;
    EXPECT_EQ(*got, bytes) << spaced;
  }
}

// Every byte value in every position of a group, around and across the group boundaries
// where the decoder switches between whole groups and single symbols.
TEST(DecodeBase64Chunk, SameAsReferenceForEveryByteInEveryPosition) {
  const std::string base = "QUJDREVGR0hJSktMTU5PUA";  // 22 symbols: groups and a tail
  for (size_t at = 0; at <= base.size(); ++at) {
    for (int b = 0; b < 256; ++b) {
      std::string text = base;
      text.insert(at, 1, static_cast<char>(b));
      expect_same_as_reference(text);
    }
  }
}

// The same over a text long enough for whole blocks of sixteen symbols, so that every
// byte value also stands in every position of a block and of the block loop's end.
TEST(DecodeBase64Chunk, SameAsReferenceForEveryByteInEveryPositionOfALongText) {
  const std::string base = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0NTY3ODkrLw";
  for (size_t at = 0; at <= base.size(); ++at) {
    for (int b = 0; b < 256; ++b) {
      std::string inserted = base, replaced = base;
      inserted.insert(at, 1, static_cast<char>(b));
      if (at < base.size()) replaced[at] = static_cast<char>(b);
      expect_same_as_reference(inserted);
      expect_same_as_reference(replaced);
    }
  }
}

TEST(DecodeBase64Chunk, SameAsReferenceOnRandomTexts) {
  std::mt19937 rng(2024);
  const std::string symbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string others = " \t\r\n=-_\v\f.!\x80\xff";
  for (int round = 0; round < 5000; ++round) {
    std::string text(rng() % 120, '\0');
    // Mostly symbols, so that a text often gets far before its first odd byte.
    unsigned odd_one_in = 2 + rng() % 60;
    for (auto& c : text) c = rng() % odd_one_in ? symbols[rng() % 64] : others[rng() % others.size()];
    expect_same_as_reference(text);
  }
}

TEST(DecodeBase64Chunk, LargeChunkWithLineBreaks) {
  std::mt19937 rng(7);
  std::vector<uint8_t> bytes(2 * 1024 * 1024 + 1);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  encoded.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), bytes.data(),
                                                     static_cast<int>(bytes.size()))));
  auto plain = decode_base64_chunk(encoded);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain, bytes);
  std::string wrapped;  // mail-style lines of 76 symbols
  for (size_t i = 0; i < encoded.size(); i += 76) wrapped += encoded.substr(i, 76) + "\r\n";
  auto lines = decode_base64_chunk(wrapped);
  ASSERT_TRUE(lines.ok());
  EXPECT_EQ(*lines, bytes);
  EXPECT_EQ(lines->capacity(), wrapped.size() / 4 * 3 + 3) << "the output is reserved once, at its full size";
}

// One buffer through a sequence of chunks, as an upload reuses it: each answer holds
// exactly that chunk's bytes, whatever the buffer held before.
TEST(DecodeBase64Chunk, IntoAReusedBuffer) {
  struct Case {
    std::string text;
    bool ok;
    std::string bytes;
  };
  const Case cases[] = {
      {"aGVsbG8gd29ybGQgYW5kIG1vcmU=", true, "hello world and more"},
      {"aGk=", true, "hi"},           // shorter than what the buffer holds
      {"", true, ""},
      {"aGVsbG8=", true, "hello"},    // longer again
      {"aGV*bG8=", false, ""},        // a refused chunk leaves nothing behind
      {"b2s", true, "ok"},
  };
  std::vector<uint8_t> out = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  for (const Case& c : cases) {
    auto done = decode_base64_chunk_into(c.text, out);
    EXPECT_EQ(done.ok(), c.ok) << c.text;
    EXPECT_EQ(as_text(out), c.bytes) << c.text;
  }
}

}  // namespace
}  // namespace orlim

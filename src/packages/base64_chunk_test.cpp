#include "packages/base64_chunk.hpp"

#include <openssl/evp.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace orlim {
namespace {

std::string as_text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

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

}  // namespace
}  // namespace orlim

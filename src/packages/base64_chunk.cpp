#include "packages/base64_chunk.hpp"

#include <array>
#include <cstring>

namespace orlim {

namespace {

// Table values: a symbol's 6 bits, or one of the markers below (all with bit 7 set, so a
// single test on an OR of four entries tells whether a group is four plain symbols).
constexpr uint8_t kSkip = 0x80;
constexpr uint8_t kEnd = 0x81;
constexpr uint8_t kBad = 0x82;

constexpr std::array<uint8_t, 256> make_symbols() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kBad;
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = static_cast<uint8_t>(i);
    t['a' + i] = static_cast<uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<uint8_t>(52 + i);
  t['+'] = 62;
  t['/'] = 63;
  t['\t'] = t['\n'] = t['\r'] = t[' '] = kSkip;
  t['='] = kEnd;
  return t;
}

constexpr std::array<uint8_t, 256> kSymbols = make_symbols();

// The same table with each symbol pre-shifted to its place in a group of four, so that a
// group is four lookups and an OR; anything else sets bit 31.
constexpr std::array<uint32_t, 256> make_placed(int shift) {
  std::array<uint32_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    uint8_t v = kSymbols[static_cast<size_t>(c)];
    t[static_cast<size_t>(c)] = v & 0x80 ? 0x80000000u : static_cast<uint32_t>(v) << shift;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kPlaced0 = make_placed(18);
constexpr std::array<uint32_t, 256> kPlaced1 = make_placed(12);
constexpr std::array<uint32_t, 256> kPlaced2 = make_placed(6);
constexpr std::array<uint32_t, 256> kPlaced3 = make_placed(0);

inline uint32_t group_of(const unsigned char* s) {
  return kPlaced0[s[0]] | kPlaced1[s[1]] | kPlaced2[s[2]] | kPlaced3[s[3]];
}

inline void put_group(uint8_t* o, uint32_t g) {
  o[0] = static_cast<uint8_t>(g >> 16);
  o[1] = static_cast<uint8_t>(g >> 8);
  o[2] = static_cast<uint8_t>(g);
}

}  // namespace

Result<std::vector<uint8_t>> decode_base64_chunk(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  std::vector<uint8_t> out(n / 4 * 3 + 3);
  uint8_t* o = out.data();
  size_t i = 0;
  uint32_t pending = 0;
  int bits = 0;
  for (;;) {
    // Whole groups of plain symbols while no bits are pending: the common case.
    if (bits == 0) {
      while (i + 8 <= n) {
        uint32_t a = group_of(s + i);
        uint32_t b = group_of(s + i + 4);
        if ((a | b) & 0x80000000u) break;
        put_group(o, a);
        put_group(o + 3, b);
        o += 6;
        i += 8;
      }
      if (i + 4 <= n) {
        uint32_t a = group_of(s + i);
        if (!(a & 0x80000000u)) {
          put_group(o, a);
          o += 3;
          i += 4;
          continue;
        }
      }
    }
    // One byte at a time until a group boundary again (white space, "=", the tail).
    if (i == n) break;
    uint8_t v = kSymbols[s[i++]];
    if (v & 0x80) {
      if (v == kSkip) continue;
      if (v == kEnd) break;
      return err(kBadBase64Text);
    }
    pending = (pending << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *o++ = static_cast<uint8_t>(pending >> bits);
      pending &= (1u << bits) - 1;
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

}  // namespace orlim

#include "packages/base64_chunk.hpp"

#include <immintrin.h>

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

// Sixteen symbols at a time with SSSE3 (nibble lookups that flag any byte outside the
// alphabet, then shifts and multiply-adds that pack 16 sextets into 12 bytes). Decodes
// blocks while they hold only symbols and answers how far it got; the table-driven code
// takes over at the first block with anything else in it. Writes 16 bytes per 12
// decoded: the caller keeps 4 bytes of room past what the blocks decode to.
__attribute__((target("ssse3"))) size_t decode_blocks_ssse3(const unsigned char* s, size_t blocks, uint8_t* o) {
  const __m128i lut_lo =
      _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i lut_hi =
      _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m128i lut_roll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i slash = _mm_set1_epi8(0x2F);
  const __m128i pack = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  size_t done = 0;
  for (; done < blocks; ++done) {
    __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * done));
    __m128i hi_nibbles = _mm_and_si128(_mm_srli_epi32(in, 4), nibble);
    __m128i lo_nibbles = _mm_and_si128(in, nibble);
    __m128i hi = _mm_shuffle_epi8(lut_hi, hi_nibbles);
    __m128i lo = _mm_shuffle_epi8(lut_lo, lo_nibbles);
    // Each table entry is a set of classes; a symbol's two entries share none.
    __m128i bad = _mm_and_si128(lo, hi);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xFFFF) break;
    __m128i roll = _mm_shuffle_epi8(lut_roll, _mm_add_epi8(_mm_cmpeq_epi8(in, slash), hi_nibbles));
    __m128i values = _mm_add_epi8(in, roll);
    __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    __m128i words = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12 * done), _mm_shuffle_epi8(words, pack));
  }
  return done;
}

bool have_ssse3() {
  static const bool yes = __builtin_cpu_supports("ssse3");
  return yes;
}

}  // namespace

Result<std::vector<uint8_t>> decode_base64_chunk(std::string_view text) {
  std::vector<uint8_t> out;
  if (auto done = decode_base64_chunk_into(text, out); !done) return std::move(done).take_error();
  return out;
}

Result<void> decode_base64_chunk_into(std::string_view text, std::vector<uint8_t>& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  // Only what grows is zeroed: after the first chunk of a size, nearly nothing.
  out.resize(n / 4 * 3 + 3);
  uint8_t* o = out.data();
  size_t i = 0;
  uint32_t pending = 0;
  int bits = 0;
  for (;;) {
    // Whole groups of plain symbols while no bits are pending: the common case.
    if (bits == 0) {
      // Blocks only while 24 bytes are left: the output then has room for their 16-byte stores.
      if (n >= 24 && i <= n - 24 && have_ssse3()) {
        size_t blocks = (n - 24 - i) / 16 + 1;
        size_t done = decode_blocks_ssse3(s + i, blocks, o);
        i += 16 * done;
        o += 12 * done;
      }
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
      out.clear();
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
  return {};
}

}  // namespace orlim

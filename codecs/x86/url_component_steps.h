// 16-byte steps of the URL component kernels, shared by the SSSE3 and AVX2 levels (an SSSE3
// function inlines into an AVX2 one). Only the kernel files include this.
#pragma once
#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "codecs/x86/escape_expansion.h"

namespace codecs::x86::url_component_steps {

using namespace escape_expansion;

#define URL_CHUNK_INLINE inline __attribute__((always_inline, target("ssse3")))

// The 65 pass-through bytes as nibble classes: a byte passes when the bits of its low nibble and
// of its high nibble share one. Bit 1: "-" and "."; bit 2: digits; bit 4: "A".."O", "a".."o";
// bit 8: "P".."Z", "p".."z"; bit 16: "_".
alignas(16) inline constexpr uint8_t kLowNibbleClasses[16] = {
    2 | 8,  2 | 4 | 8, 2 | 4 | 8, 2 | 4 | 8, 2 | 4 | 8, 2 | 4 | 8, 2 | 4 | 8, 2 | 4 | 8,
    2 | 4 | 8, 2 | 4 | 8, 4 | 8, 4, 4, 1 | 4, 1 | 4, 4 | 16};
alignas(16) inline constexpr uint8_t kHighNibbleClasses[16] = {0, 0, 1, 2, 4, 8 | 16, 4, 8,
                                                               0, 0, 0, 0, 0, 0, 0, 0};

// 0xFF for every byte that is escaped, 0 for every pass-through byte.
URL_CHUNK_INLINE __m128i escaped_bytes(Nibbles n) {
  const __m128i classes = _mm_and_si128(_mm_shuffle_epi8(load16(kLowNibbleClasses), n.low),
                                        _mm_shuffle_epi8(load16(kHighNibbleClasses), n.high));
  return _mm_cmpeq_epi8(classes, _mm_setzero_si128());
}

// Sum of the 16 byte counters.
URL_CHUNK_INLINE uint32_t sum_bytes(__m128i counters) {
  const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(sums, _mm_srli_si128(sums, 8))));
}

// ---- Decoding ----

// The decode walk over eight positions, given which of them hold "%" and how many leading
// positions are still digits of an escape begun before them (the carry, 0 to 2): a "%" inside
// an escape's two digit positions starts nothing.
struct WalkStep {
  uint8_t escape_starts;  // positions whose "%" begins an escape
  uint8_t kept;           // positions that yield an output byte: all but the digit positions
  uint8_t carry;          // digit positions of the last escape that lie past these eight
};
// Raw arrays, as in escape_expansion.h.
struct WalkSteps {
  WalkStep by_carry_and_percents[3][256];
};
constexpr WalkSteps kWalkSteps = [] {
  WalkSteps steps{};
  for (unsigned carry = 0; carry < 3; ++carry) {
    for (unsigned percents = 0; percents < 256; ++percents) {
      WalkStep& s = steps.by_carry_and_percents[carry][percents];
      unsigned digits_left = carry;
      for (unsigned j = 0; j < 8; ++j) {
        if (digits_left > 0) {
          --digits_left;
          continue;
        }
        s.kept |= static_cast<uint8_t>(1 << j);
        if (percents >> j & 1) {
          s.escape_starts |= static_cast<uint8_t>(1 << j);
          digits_left = 2;
        }
      }
      s.carry = static_cast<uint8_t>(digits_left);
    }
  }
  return steps;
}();

// For each set of kept positions of eight, the shuffle that packs them to the front.
struct PackShuffles {
  alignas(16) uint8_t by_kept[256][16];
};
constexpr PackShuffles kPackKept = [] {
  PackShuffles shuffles{};
  for (unsigned kept = 0; kept < 256; ++kept) {
    unsigned k = 0;
    for (unsigned j = 0; j < 8; ++j) {
      if (kept >> j & 1) shuffles.by_kept[kept][k++] = static_cast<uint8_t>(j);
    }
    for (; k < 16; ++k) shuffles.by_kept[kept][k] = 0x80;
  }
  return shuffles;
}();

// Digit value of each byte, 0 for a byte that is no hex digit (how malformed escapes decode).
URL_CHUNK_INLINE __m128i hex_values(__m128i bytes) {
  const __m128i decimal = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i is_decimal = _mm_cmpeq_epi8(_mm_min_epu8(decimal, _mm_set1_epi8(9)), decimal);
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  return _mm_or_si128(_mm_and_si128(is_decimal, decimal),
                      _mm_and_si128(is_letter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
}

// 0xFF in every byte whose bit is set in the 16-bit mask.
URL_CHUNK_INLINE __m128i bytes_of_mask(unsigned mask) {
  const __m128i spread = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(mask)),
                                          _mm_set_epi8(1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0));
  const __m128i bits = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201ULL));
  return _mm_cmpeq_epi8(_mm_and_si128(spread, bits), bits);
}

// Stores 8 bytes: the kept ones of the low eight of `bytes`, packed to the front.
URL_CHUNK_INLINE void pack_kept(__m128i bytes, unsigned kept, uint8_t* out) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                   _mm_shuffle_epi8(bytes, load16(kPackKept.by_kept[kept])));
}

struct BitCounts {
  uint8_t of[256];
};
constexpr BitCounts kBitCounts = [] {
  BitCounts counts{};
  for (unsigned b = 1; b < 256; ++b) counts.of[b] = static_cast<uint8_t>(counts.of[b >> 1] + (b & 1));
  return counts;
}();

// The decode walk over 16 positions, given which of them hold "%" and the carry.
struct ChunkWalk {
  unsigned escape_starts;
  unsigned kept;   // positions that yield an output byte: all but the digit positions
  unsigned carry;  // digit positions of the last escape that lie past the chunk
};
URL_CHUNK_INLINE ChunkWalk walk_chunk(unsigned percents, unsigned carry) {
  // Escapes seldom overlap: when no "%" lies within two positions of another, each one past the
  // carried digits starts an escape, and the chain of table lookups is not needed.
  if ((percents & (percents >> 1 | percents >> 2)) == 0) {
    const unsigned starts = percents & (0xFFFFu << carry);
    const unsigned digits = ((1u << carry) - 1) | starts << 1 | starts << 2;
    return {starts, ~digits & 0xFFFF, (digits >> 16 & 1) + (digits >> 17)};
  }
  const WalkStep& low = kWalkSteps.by_carry_and_percents[carry][percents & 0xFF];
  const WalkStep& high = kWalkSteps.by_carry_and_percents[low.carry][percents >> 8];
  return {low.escape_starts | unsigned{high.escape_starts} << 8, low.kept | unsigned{high.kept} << 8,
          high.carry};
}

// Decodes the 16 positions at `in` (the walk at a step boundary once `carry` digit positions
// are skipped) that hold a "%" or a carry; reads up to in[17]. Stores reach up to 16 bytes past
// `out`; returns the end of the chunk's output.
URL_CHUNK_INLINE uint8_t* decode_escapes(const uint8_t* in, unsigned percents, unsigned& carry,
                                         uint8_t* out) {
  const ChunkWalk walk = walk_chunk(percents, carry);
  carry = walk.carry;
  const __m128i values = _mm_or_si128(_mm_slli_epi16(hex_values(load16(in + 1)), 4),
                                      hex_values(load16(in + 2)));
  const __m128i starts = bytes_of_mask(walk.escape_starts);
  const __m128i bytes =
      _mm_or_si128(_mm_and_si128(starts, values), _mm_andnot_si128(starts, load16(in)));
  pack_kept(bytes, walk.kept & 0xFF, out);
  out += kBitCounts.of[walk.kept & 0xFF];
  pack_kept(_mm_srli_si128(bytes, 8), walk.kept >> 8, out);
  return out + kBitCounts.of[walk.kept >> 8];
}

// Output bytes of 16 positions, carried as in decode_escapes.
URL_CHUNK_INLINE unsigned decoded_count(unsigned percents, unsigned& carry) {
  const ChunkWalk walk = walk_chunk(percents, carry);
  carry = walk.carry;
  return unsigned{kBitCounts.of[walk.kept & 0xFF]} + kBitCounts.of[walk.kept >> 8];
}

URL_CHUNK_INLINE unsigned percent_mask(__m128i bytes) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('%'))));
}

#undef URL_CHUNK_INLINE

}  // namespace codecs::x86::url_component_steps

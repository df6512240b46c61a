// 32-byte steps of the URL component kernels for AVX2: the escaped bytes of a chunk, their
// expansion, and the marks the decoder's count needs. Only the kernel files include this.
#pragma once
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "codecs/x86/avx2_steps.h"
#include "codecs/x86/escape/avx2_steps.h"
#include "codecs/x86/target.h"
#include "codecs/x86/url_component/ssse3_steps.h"

namespace codecs::x86::url_component::avx2_steps {

using namespace x86::avx2_steps;
using ssse3_steps::load16;
using ssse3_steps::store16;

// ---- Encoding ----

struct Nibbles32 {
  __m256i low;
  __m256i high;
};
QUORVANE_KERNEL_INLINE("avx2") Nibbles32 nibbles32(__m256i bytes) {
  const __m256i low_bits = _mm256_set1_epi8(0x0F);
  return {_mm256_and_si256(bytes, low_bits), _mm256_and_si256(_mm256_srli_epi16(bytes, 4), low_bits)};
}

// As ssse3_steps::escaped_bytes.
QUORVANE_KERNEL_INLINE("avx2") __m256i escaped_bytes32(Nibbles32 n) {
  const __m256i low_classes = both_lanes(load16(ssse3_steps::kLowNibbleClasses));
  const __m256i high_classes = both_lanes(load16(ssse3_steps::kHighNibbleClasses));
  const __m256i classes =
      _mm256_and_si256(_mm256_shuffle_epi8(low_classes, n.low), _mm256_shuffle_epi8(high_classes, n.high));
  return _mm256_cmpeq_epi8(classes, _mm256_setzero_si256());
}

// For each escape mask of eight input bytes, the shuffles of its two groups (those of
// kGroupExpansions) side by side, for one 32-byte shuffle of a vector that holds the groups in its
// lanes.
struct PairExpansions {
  alignas(32) uint8_t by_mask[256][32];
};
constexpr PairExpansions kPairExpansions = [] {
  PairExpansions pairs{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    for (unsigned k = 0; k < 16; ++k) {
      pairs.by_mask[mask][k] = ssse3_steps::kGroupExpansions.by_mask[mask & 15].shuffle[k];
      pairs.by_mask[mask][16 + k] = ssse3_steps::kGroupExpansions.by_mask[mask >> 4].shuffle[k];
    }
  }
  return pairs;
}();

// As ssse3_steps::expand_escapes with "%", over 32 bytes: the digits and the groups' layout of
// firsts, high digits and low digits are built for both lanes at once, from the bytes moved so
// that each vector of the layout holds two neighbouring groups, which then expand in one shuffle.
// The output positions come from bit counts: taken from a table, they would make each store wait
// on a load (measured slower). Stores may reach kExpansionOverrun bytes past the returned end.
QUORVANE_KERNEL_INLINE("avx2")
uint8_t* expand_escapes32(__m256i bytes, __m256i escaped, uint8_t* out) {
  const uint32_t escapes = mask_of(escaped);
  // Lane 0 takes the input's groups 0, 2, 4 and 6, lane 1 groups 1, 3, 5 and 7.
  const __m256i pairing = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const __m256i paired = _mm256_permutevar8x32_epi32(bytes, pairing);
  const __m256i paired_escaped = _mm256_permutevar8x32_epi32(escaped, pairing);
  const Nibbles32 n = nibbles32(paired);
  const __m256i digits = both_lanes(load16(ssse3_steps::kUpperHexDigits));
  const __m256i highs = _mm256_shuffle_epi8(digits, n.high);
  const __m256i lows = _mm256_shuffle_epi8(digits, n.low);
  const __m256i firsts = _mm256_blendv_epi8(paired, _mm256_set1_epi8('%'), paired_escaped);
  const __m256i firsts_highs_0_1 = _mm256_unpacklo_epi32(firsts, highs);
  const __m256i firsts_highs_2_3 = _mm256_unpackhi_epi32(firsts, highs);
  const __m256i lows_0_1 = _mm256_unpacklo_epi32(lows, lows);
  const __m256i lows_2_3 = _mm256_unpackhi_epi32(lows, lows);
  const __m256i pairs[4] = {
      _mm256_unpacklo_epi64(firsts_highs_0_1, lows_0_1), _mm256_unpackhi_epi64(firsts_highs_0_1, lows_0_1),
      _mm256_unpacklo_epi64(firsts_highs_2_3, lows_2_3), _mm256_unpackhi_epi64(firsts_highs_2_3, lows_2_3)};
#pragma GCC unroll 4
  for (unsigned p = 0; p < 4; ++p) {
    const unsigned mask = escapes >> (8 * p) & 0xFF;
    const __m256i expanded = _mm256_shuffle_epi8(pairs[p], load32(kPairExpansions.by_mask[mask]));
    store16(out, _mm256_castsi256_si128(expanded));
    store16(out + 4 + 2 * __builtin_popcount(mask & 15), _mm256_extracti128_si256(expanded, 1));
    out += 8 + 2 * __builtin_popcount(mask);
  }
  return out;
}

// ---- Decoding ----

QUORVANE_KERNEL_INLINE("avx2") __m256i percents32(__m256i bytes) {
  return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('%'));
}

// The "%" of each block, for the count, and in `close` each "%" that has another one or two
// positions on (which reads two bytes past the block): while there is none, every "%" starts an
// escape and the count needs no walk.
struct PercentsIn {
  __m256i close;
  QUORVANE_KERNEL_INLINE("avx2") __m256i operator()(const uint8_t* block) {
    const __m256i here = percents32(load32(block));
    const __m256i near = _mm256_or_si256(percents32(load32(block + 1)), percents32(load32(block + 2)));
    close = _mm256_or_si256(close, _mm256_and_si256(here, near));
    return here;
  }
};

// The decode walk over 32 positions, as escape::avx2_steps::walk_chunk but with the carry as the
// mask of the digit positions it covers (0, 1 or 3): while no "%" lies within two positions of
// another, each chunk's comes from the one before without a shift by a count, the chain that
// chunks wait on.
struct Walk32 {
  uint32_t escape_starts;
  uint32_t kept;
  uint32_t carried;  // digit positions of the last escape past the chunk, as the next one's mask
};
QUORVANE_KERNEL_INLINE("avx2") Walk32 walk32(uint32_t percents, uint32_t carried) {
  if ((percents & (percents >> 1 | percents >> 2)) == 0) {
    const uint32_t starts = percents & ~carried;
    return {starts, ~(carried | starts << 1 | starts << 2), starts >> 30 | starts >> 31};
  }
  const ssse3_steps::ChunkWalk walk = escape::avx2_steps::walk_chunk(percents, (carried + 1) >> 1);
  return {walk.escape_starts, walk.kept, (1u << walk.carry) - 1};
}

// As ssse3_steps::escape_values over 32 positions; the digits after them are the low two bytes of
// `digits_after`.
QUORVANE_KERNEL_INLINE("avx2") __m256i escape_values32(__m256i digits, __m256i digits_after) {
  const __m256i across = _mm256_permute2x128_si256(digits, digits_after, 0x21);
  return _mm256_or_si256(_mm256_slli_epi16(_mm256_alignr_epi8(across, digits, 1), 4),
                         _mm256_alignr_epi8(across, digits, 2));
}

// As ssse3_steps::decoded16.
QUORVANE_KERNEL_INLINE("avx2") __m256i decoded32(__m256i bytes, __m256i percents, __m256i values) {
  return _mm256_blendv_epi8(bytes, values, percents);
}

}  // namespace codecs::x86::url_component::avx2_steps

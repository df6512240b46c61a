// 32-byte steps of the URL component kernels for AVX2: the escaped bytes of a chunk, their
// expansion two groups to a shuffle, and the marks the decoder's count needs. Only the kernel files
// include this.
#pragma once
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "codecs/x86/avx2_steps.h"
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

// As ssse3_steps::expand_escapes with "%", over 32 bytes: the digits and the groups' layout of
// firsts, high digits and low digits are built for both lanes at once, and only the groups'
// expansions go 16 bytes at a time. Stores may reach kExpansionOverrun bytes past the returned end.
QUORVANE_KERNEL_INLINE("avx2")
uint8_t* expand_escapes32(__m256i bytes, Nibbles32 n, __m256i escaped, uint8_t* out) {
  const uint32_t escapes = mask_of(escaped);
  const __m256i digits = both_lanes(load16(ssse3_steps::kUpperHexDigits));
  const __m256i highs = _mm256_shuffle_epi8(digits, n.high);
  const __m256i lows = _mm256_shuffle_epi8(digits, n.low);
  const __m256i firsts = _mm256_blendv_epi8(bytes, _mm256_set1_epi8('%'), escaped);
  const __m256i firsts_highs_0_1 = _mm256_unpacklo_epi32(firsts, highs);
  const __m256i firsts_highs_2_3 = _mm256_unpackhi_epi32(firsts, highs);
  const __m256i lows_0_1 = _mm256_unpacklo_epi32(lows, lows);
  const __m256i lows_2_3 = _mm256_unpackhi_epi32(lows, lows);
  const __m256i groups_0 = _mm256_unpacklo_epi64(firsts_highs_0_1, lows_0_1);
  const __m256i groups_1 = _mm256_unpackhi_epi64(firsts_highs_0_1, lows_0_1);
  const __m256i groups_2 = _mm256_unpacklo_epi64(firsts_highs_2_3, lows_2_3);
  const __m256i groups_3 = _mm256_unpackhi_epi64(firsts_highs_2_3, lows_2_3);
  out = ssse3_steps::expand_group(_mm256_castsi256_si128(groups_0), escapes & 15, out);
  out = ssse3_steps::expand_group(_mm256_castsi256_si128(groups_1), escapes >> 4 & 15, out);
  out = ssse3_steps::expand_group(_mm256_castsi256_si128(groups_2), escapes >> 8 & 15, out);
  out = ssse3_steps::expand_group(_mm256_castsi256_si128(groups_3), escapes >> 12 & 15, out);
  out = ssse3_steps::expand_group(_mm256_extracti128_si256(groups_0, 1), escapes >> 16 & 15, out);
  out = ssse3_steps::expand_group(_mm256_extracti128_si256(groups_1, 1), escapes >> 20 & 15, out);
  out = ssse3_steps::expand_group(_mm256_extracti128_si256(groups_2, 1), escapes >> 24 & 15, out);
  return ssse3_steps::expand_group(_mm256_extracti128_si256(groups_3, 1), escapes >> 28, out);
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

// Digit value of each byte, 0 for a byte that is no hex digit, as escape::avx2_steps::hex_values,
// from nibble tables: fewer constants than its ranges, which the eight vector registers of a
// 32-bit build cannot all hold beside a chunk's work. Bit 1 of a nibble class: "0".."9" once
// the high nibble is 3; bit 2: "A".."F" or "a".."f" once it is 4 or 6.
alignas(16) inline constexpr uint8_t kDigitLowClasses[16] = {1, 3, 3, 3, 3, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0};
alignas(16) inline constexpr uint8_t kDigitHighClasses[16] = {0, 0, 0, 1, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// Added to the low nibble: 9 for the letters.
alignas(16) inline constexpr uint8_t kDigitOffsets[16] = {0, 0, 0, 0, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0};
QUORVANE_KERNEL_INLINE("avx2") __m256i hex_values32(__m256i bytes) {
  const Nibbles32 n = nibbles32(bytes);
  const __m256i classes =
      _mm256_and_si256(_mm256_shuffle_epi8(both_lanes(load16(kDigitLowClasses)), n.low),
                       _mm256_shuffle_epi8(both_lanes(load16(kDigitHighClasses)), n.high));
  const __m256i value =
      _mm256_add_epi8(n.low, _mm256_shuffle_epi8(both_lanes(load16(kDigitOffsets)), n.high));
  return _mm256_andnot_si256(_mm256_cmpeq_epi8(classes, _mm256_setzero_si256()), value);
}

// The 32 bytes with each escape start (0xFF in `starts`) replaced by the byte its two digits
// give; `next` and `after_next` are the bytes loaded one and two further on.
QUORVANE_KERNEL_INLINE("avx2")
__m256i with_escape_values(__m256i bytes, __m256i next, __m256i after_next, __m256i starts) {
  const __m256i values = _mm256_or_si256(_mm256_slli_epi16(hex_values32(next), 4), hex_values32(after_next));
  return _mm256_blendv_epi8(bytes, values, starts);
}

// Whether a "%" among the 32 positions of `percents`, or among the four before them in the
// chunk before, has another one or two positions on inside that window. When none has, the
// carry into the chunk follows from the chunk before alone: a "%" in one of its last two
// positions is no escape's digit, so it starts one.
QUORVANE_KERNEL_INLINE("avx2") bool close_percents(uint32_t percents, uint32_t before) {
  const uint32_t across = before >> 28 | percents << 4;
  return ((percents & (percents >> 1 | percents >> 2)) | (across & (across >> 1 | across >> 2))) != 0;
}
QUORVANE_KERNEL_INLINE("avx2") unsigned carry_after(uint32_t percents) {
  return (percents >> 31) * 2 + (percents >> 30 & 1);
}

}  // namespace codecs::x86::url_component::avx2_steps

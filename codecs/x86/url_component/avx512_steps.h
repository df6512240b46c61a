// What the AVX-512 URL component kernels share: 64-byte masks, which in 32-bit mode only the mask
// registers hold whole, so they are combined there and cross to the integer registers as halves.
// Only the kernel files include this.
#pragma once
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "codecs/x86/target.h"

namespace codecs::x86::url_component_avx512_steps {

QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m512i load64(const void* p) { return _mm512_loadu_si512(p); }

// Shifted within the mask registers: a 64-bit mask cast or masked in C++ makes GCC take it
// through memory or a register pair.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) uint32_t low_half(__mmask64 m) {
  return _cvtmask32_u32(static_cast<__mmask32>(_kshiftri_mask64(_kshiftli_mask64(m, 32), 32)));
}
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) uint32_t high_half(__mmask64 m) {
  return _cvtmask32_u32(static_cast<__mmask32>(_kshiftri_mask64(m, 32)));
}
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __mmask64 from_halves(uint32_t high, uint32_t low) {
  return _mm512_kunpackd(_cvtu32_mask32(high), _cvtu32_mask32(low));
}

QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) unsigned bit_count(__mmask64 m) {
  return static_cast<unsigned>(_mm_popcnt_u32(low_half(m)) + _mm_popcnt_u32(high_half(m)));
}

// Sum of the 64 byte counters. The zero-masking forms: the plain ones start from an undefined
// vector, which GCC warns of.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) uint32_t sum_bytes(__m512i counters) {
  const __m512i sums = _mm512_sad_epu8(counters, _mm512_setzero_si512());
  const __m256i quarters = _mm256_add_epi64(_mm512_maskz_extracti64x4_epi64(0xF, sums, 0),
                                            _mm512_maskz_extracti64x4_epi64(0xF, sums, 1));
  const __m128i halves =
      _mm_add_epi64(_mm256_castsi256_si128(quarters), _mm256_extracti128_si256(quarters, 1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi64(halves, _mm_srli_si128(halves, 8))));
}

// Counts, over the 64-byte blocks from in + i while a whole one is left, the positions that
// `marks(block)` sets in its mask, and moves i past those blocks.
template <class Marks>
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
size_t count_in_blocks(const uint8_t* in, size_t n, size_t& i, Marks& marks) {
  size_t count = 0;
  while (n - i >= 64) {
    // Byte counters hold up to 255 blocks before they are summed.
    const size_t block_end = i + 64 * ((n - i) / 64 < 255 ? (n - i) / 64 : 255);
    __m512i counters = _mm512_setzero_si512();
    for (; i < block_end; i += 64) {
      counters = _mm512_mask_sub_epi8(counters, marks(in + i), counters, _mm512_set1_epi8(-1));
    }
    count += sum_bytes(counters);
  }
  return count;
}

// The first `count` positions, count 0 to 64: what a tail may read or write.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __mmask64 first_positions(size_t count) {
  const unsigned c = static_cast<unsigned>(count);
  return from_halves(_bzhi_u32(~0u, c > 32 ? c - 32 : 0), _bzhi_u32(~0u, c));
}

// The 64 bytes at `in`, with 0 for those at or past `end`: never reads past it.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m512i load_before(const uint8_t* in, const uint8_t* end) {
  const size_t left = in < end ? static_cast<size_t>(end - in) : 0;
  return _mm512_maskz_loadu_epi8(first_positions(left < 64 ? left : 64), in);
}

// Stores the first `count` bytes and nothing past them.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) void store_first(uint8_t* out, __m512i bytes, unsigned count) {
  _mm512_mask_storeu_epi8(out, first_positions(count), bytes);
}

}  // namespace codecs::x86::url_component_avx512_steps

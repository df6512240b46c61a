// What the SSSE3 kernels of every codec share: 16-byte loads and stores, masks, the sum of byte
// counters and the loop that tallies marked bytes in them. The AVX2 and AVX-512 kernels inline
// these too for their 16-byte steps. Only the kernel files include this.
#pragma once
#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "codecs/x86/target.h"

namespace codecs::x86::ssse3_steps {

QUORVANE_KERNEL_INLINE("ssse3") __m128i load16(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
QUORVANE_KERNEL_INLINE("ssse3") void store16(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Bit j for byte j's top bit.
QUORVANE_KERNEL_INLINE("ssse3") unsigned mask_of(__m128i v) {
  return static_cast<unsigned>(_mm_movemask_epi8(v));
}

// 0xFF where a byte is `a` or `b`.
QUORVANE_KERNEL_INLINE("ssse3") __m128i either(__m128i bytes, char a, char b) {
  return _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(a)), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(b)));
}

// Sum of the 16 byte counters.
QUORVANE_KERNEL_INLINE("ssse3") uint32_t sum_bytes(__m128i counters) {
  const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(sums, _mm_srli_si128(sums, 8))));
}

// Counts, over the 16-byte blocks from in + i while a whole one is left, the bytes that
// `marks(block)` sets to 0xFF, and moves i past those blocks.
template <class Marks>
QUORVANE_KERNEL_INLINE("ssse3")
size_t count_in_blocks(const uint8_t* in, size_t n, size_t& i, Marks& marks) {
  size_t count = 0;
  while (n - i >= 16) {
    // Byte counters hold up to 255 blocks before they are summed.
    const size_t block_end = i + 16 * ((n - i) / 16 < 255 ? (n - i) / 16 : 255);
    __m128i counters = _mm_setzero_si128();
    for (; i < block_end; i += 16) counters = _mm_sub_epi8(counters, marks(in + i));
    count += sum_bytes(counters);
  }
  return count;
}

}  // namespace codecs::x86::ssse3_steps

// What the AVX2 kernels of every codec share: 32-byte loads, masks, the sum of byte counters and
// the loop that tallies marked bytes in them. The AVX-512 kernels inline these too for their
// 32-byte steps. Only the kernel files include this.
#pragma once
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "codecs/x86/target.h"

namespace codecs::x86::avx2_steps {

QUORVANE_KERNEL_INLINE("avx2") __m256i load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The same 16-byte pattern in both lanes, for the in-lane shuffles.
QUORVANE_KERNEL_INLINE("avx2") __m256i both_lanes(__m128i pattern) {
  return _mm256_broadcastsi128_si256(pattern);
}

// Bit j for byte j's top bit.
QUORVANE_KERNEL_INLINE("avx2") uint32_t mask_of(__m256i v) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(v));
}

// 0xFF where a byte is `a` or `b`.
QUORVANE_KERNEL_INLINE("avx2") __m256i either(__m256i bytes, char a, char b) {
  return _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(a)),
                         _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(b)));
}

// Sum of the 32 byte counters.
QUORVANE_KERNEL_INLINE("avx2") uint32_t sum_bytes(__m256i counters) {
  const __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
  const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi64(halves, _mm_srli_si128(halves, 8))));
}

// Counts, over the 32-byte blocks from in + i while a whole one is left, the bytes that
// `marks(block)` sets to 0xFF, and moves i past those blocks.
template <class Marks>
QUORVANE_KERNEL_INLINE("avx2")
size_t count_in_blocks(const uint8_t* in, size_t n, size_t& i, Marks& marks) {
  size_t count = 0;
  while (n - i >= 32) {
    // Byte counters hold up to 255 blocks before they are summed.
    const size_t block_end = i + 32 * ((n - i) / 32 < 255 ? (n - i) / 32 : 255);
    __m256i counters = _mm256_setzero_si256();
    for (; i < block_end; i += 32) counters = _mm256_sub_epi8(counters, marks(in + i));
    count += sum_bytes(counters);
  }
  return count;
}

}  // namespace codecs::x86::avx2_steps

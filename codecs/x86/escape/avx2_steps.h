// The decode side of escapes in 32-byte steps, for the AVX2 and AVX-512 kernels of the URL component
// and quoted-printable codecs: the values and packing of ssse3_steps.h, a whole chunk at a time.
// Only the kernel files include this.
#pragma once
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "codecs/x86/escape/ssse3_steps.h"
#include "codecs/x86/target.h"

namespace codecs::x86::escape::avx2_steps {

// As ssse3_steps::hex_values.
QUORVANE_KERNEL_INLINE("avx2") __m256i hex_values(__m256i bytes) {
  const __m256i decimal = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
  const __m256i is_decimal = _mm256_cmpeq_epi8(_mm256_min_epu8(decimal, _mm256_set1_epi8(9)), decimal);
  const __m256i letter =
      _mm256_sub_epi8(_mm256_or_si256(bytes, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
  const __m256i is_letter = _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8(5)), letter);
  return _mm256_or_si256(_mm256_and_si256(is_decimal, decimal),
                         _mm256_and_si256(is_letter, _mm256_add_epi8(letter, _mm256_set1_epi8(10))));
}

// 0xFF in every byte whose bit is set in the mask.
QUORVANE_KERNEL_INLINE("avx2") __m256i bytes_of_mask(uint32_t mask) {
  const __m256i spread =
      _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(mask)),
                          _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2,
                                           2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
  const __m256i bits = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ULL));
  return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bits), bits);
}

// The 32 bytes at `in` with each escape start replaced by the byte its two digits give; `next`
// and `after_next` are the bytes loaded one and two further on (in[1, 33) and in[2, 34)).
QUORVANE_KERNEL_INLINE("avx2")
__m256i with_escape_values(__m256i bytes, __m256i next, __m256i after_next, uint32_t escape_starts) {
  const __m256i values = _mm256_or_si256(_mm256_slli_epi16(hex_values(next), 4), hex_values(after_next));
  return _mm256_blendv_epi8(bytes, values, bytes_of_mask(escape_starts));
}

// Stores the kept bytes of the 32, packed to the front; the stores reach 32 bytes past `out`.
// Returns the end of the packed bytes. Each group of eight is placed from a count of its own, not
// waiting for the one before: chaining the groups through a table count, the fewest instructions,
// measured slower in both decoders.
QUORVANE_KERNEL_INLINE("avx2") uint8_t* pack_kept_apart(__m256i bytes, uint32_t kept, uint8_t* out) {
  const __m128i low = _mm256_castsi256_si128(bytes);
  const __m128i high = _mm256_extracti128_si256(bytes, 1);
  ssse3_steps::pack_kept(low, kept & 0xFF, out);
  ssse3_steps::pack_kept(_mm_srli_si128(low, 8), kept >> 8 & 0xFF, out + __builtin_popcount(kept & 0xFF));
  ssse3_steps::pack_kept(high, kept >> 16 & 0xFF, out + __builtin_popcount(kept & 0xFFFF));
  ssse3_steps::pack_kept(_mm_srli_si128(high, 8), kept >> 24, out + __builtin_popcount(kept & 0xFFFFFF));
  return out + __builtin_popcount(kept);
}

// The decode walk over 32 positions, given which of them hold the marker and the carry.
QUORVANE_KERNEL_INLINE("avx2") ssse3_steps::ChunkWalk walk_chunk(uint32_t markers, unsigned carry) {
  // As in ssse3_steps::walk_chunk, over all 32 at once: the carry from one chunk to the next is
  // what chunk steps wait on.
  if ((markers & (markers >> 1 | markers >> 2)) == 0) {
    const uint32_t carried = (1u << carry) - 1;
    const uint32_t starts = markers & ~carried;
    const uint32_t digits = carried | starts << 1 | starts << 2;
    return {starts, ~digits, (starts >> 31) * 2 + (starts >> 30 & 1)};
  }
  const ssse3_steps::ChunkWalk low = ssse3_steps::walk_chunk(markers & 0xFFFF, carry);
  const ssse3_steps::ChunkWalk high = ssse3_steps::walk_chunk(markers >> 16, low.carry);
  return {low.escape_starts | high.escape_starts << 16, low.kept | high.kept << 16, high.carry};
}

}  // namespace codecs::x86::escape::avx2_steps

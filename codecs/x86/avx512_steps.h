// What the AVX-512 kernels of every codec share: 64-bit masks, the first bytes of a range loaded
// and stored under them, and the plain forms of the permutes. Only the kernel files include this.
//
// In 32-bit mode only the mask registers hold a 64-bit mask whole. GCC 12 takes one through the
// stack when it is cast, split or combined with C++ operators, so masks are combined here by
// the mask register instructions and cross to the integer registers as 32-bit halves.
//
// GCC 12's headers write the unmasked forms of some instructions (byte permutes, multishift,
// extracts, broadcasts) as masked ones over a self-initialised undefined vector, which -Wall then
// reports as maybe uninitialized. The kernels use the zero-masked forms with every bit set
// instead, the same instruction, rather than silence the warning for whole files.
#pragma once
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "codecs/x86/target.h"

namespace codecs::x86::avx512_steps {

using Mask = __mmask64;

QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) Mask both(Mask a, Mask b) { return _kand_mask64(a, b); }
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) Mask either(Mask a, Mask b) { return _kor_mask64(a, b); }
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) Mask but(Mask a, Mask b) { return _kandn_mask64(b, a); }
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) bool none(Mask a) { return _kortestz_mask64_u8(a, a) != 0; }

// kmovd moves the low half straight to an integer register. There is no intrinsic for it on a
// 64-bit mask: a cast goes through memory, and one after a pair of shifts that clear the high
// half measures slower.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) uint32_t low_half(Mask m) {
  uint32_t half;
  asm("kmovd %1, %0" : "=r"(half) : "k"(m));
  return half;
}
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) uint32_t high_half(Mask m) {
  return low_half(_kshiftri_mask64(m, 32));
}
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) Mask from_halves(uint32_t high, uint32_t low) {
  return _mm512_kunpackd(_cvtu32_mask32(high), _cvtu32_mask32(low));
}

QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) unsigned bit_count(Mask m) {
  return static_cast<unsigned>(_mm_popcnt_u32(low_half(m)) + _mm_popcnt_u32(high_half(m)));
}

QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m512i load64(const void* p) { return _mm512_loadu_si512(p); }

// 0, 1, ..., 127.
struct Positions {
  alignas(64) uint8_t of[128];
};
inline constexpr Positions kPositions = [] {
  Positions positions{};
  for (unsigned k = 0; k < 128; ++k) positions.of[k] = static_cast<uint8_t>(k);
  return positions;
}();
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m512i positions() { return _mm512_load_si512(kPositions.of); }
// start, start + 1, ..., start + 63, for start 0 to 64: spares a broadcast and an add.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m512i positions_from(size_t start) {
  return load64(kPositions.of + start);
}

// The first `count` positions, count 0 to 64: what a tail may read or write. A compare with the
// positions, which measures faster than building the mask from two integer halves.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) Mask first_positions(size_t count) {
  return _mm512_cmplt_epu8_mask(positions(), _mm512_set1_epi8(static_cast<char>(count)));
}

// The first `count` bytes (at most 64) at `in`, 0 for the rest: never reads past them.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m512i load_first(const void* in, size_t count) {
  return _mm512_maskz_loadu_epi8(first_positions(count), in);
}

// The 64 bytes at `in`, with 0 for those at or past `end`: never reads past it.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m512i load_before(const uint8_t* in, const uint8_t* end) {
  const size_t left = in < end ? static_cast<size_t>(end - in) : 0;
  return load_first(in, left < 64 ? left : 64);
}

// Stores the first `count` bytes (at most 64) and nothing past them.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) void store_first(void* out, __m512i bytes, size_t count) {
  _mm512_mask_storeu_epi8(out, first_positions(count), bytes);
}

QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) Mask equal(__m512i bytes, char b) {
  return _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(b));
}
// The bits of `among` whose bytes equal b: the compare folds in the AND.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) Mask equal(Mask among, __m512i bytes, char b) {
  return _mm512_mask_cmpeq_epi8_mask(among, bytes, _mm512_set1_epi8(b));
}

// vpermb: table[index & 63] in every byte.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m512i permute(__m512i index, __m512i table) {
  return _mm512_maskz_permutexvar_epi8(~Mask{0}, index, table);
}
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m512i multishift(__m512i shifts, __m512i words) {
  return _mm512_maskz_multishift_epi64_epi8(~Mask{0}, shifts, words);
}

// A table of 128 bytes in two registers, which a two-table permute reads by the low seven bits
// of each byte.
struct AsciiTable {
  __m512i low_half;
  __m512i high_half;
};
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) AsciiTable ascii_table(const uint8_t* of) {
  return {load64(of), load64(of + 64)};
}
// table[b & 127] for each byte b.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m512i look_up(AsciiTable t, __m512i bytes) {
  return _mm512_permutex2var_epi8(t.low_half, bytes, t.high_half);
}
// table[b] for each ASCII byte b, 0 for the others.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m512i look_up_ascii(AsciiTable t, __m512i bytes) {
  const Mask ascii = _mm512_cmpge_epi8_mask(bytes, _mm512_setzero_si512());
  return _mm512_maskz_permutex2var_epi8(ascii, t.low_half, bytes, t.high_half);
}

// 32 bytes into both halves.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m512i load_twice32(const void* p) {
  return _mm512_maskz_broadcast_i64x4(0xFF, _mm256_loadu_si256(static_cast<const __m256i*>(p)));
}

// The low and the high 32 bytes (the cast to the low ones is an extract in GCC 12's headers).
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m256i low_256(__m512i v) {
  return _mm512_maskz_extracti64x4_epi64(0xF, v, 0);
}
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m256i high_256(__m512i v) {
  return _mm512_maskz_extracti64x4_epi64(0xF, v, 1);
}

// Sum of the 64 byte counters.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) uint32_t sum_bytes(__m512i counters) {
  const __m512i sums = _mm512_sad_epu8(counters, _mm512_setzero_si512());
  const __m256i quarters = _mm256_add_epi64(low_256(sums), high_256(sums));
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

}  // namespace codecs::x86::avx512_steps

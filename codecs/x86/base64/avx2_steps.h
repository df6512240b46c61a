// Base64 steps of 32 characters on AVX2, as two 128-bit lanes of 16 that each do what an SSSE3
// step does (base64/ssse3_steps.h); the AVX2 kernels and the short walks of the AVX2 level share
// them.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "codecs/x86/avx2_steps.h"
#include "codecs/x86/ssse3_steps.h"
#include "codecs/x86/target.h"

namespace codecs::x86::base64::avx2_steps {

using x86::avx2_steps::both_lanes;

// Each lane: see ssse3_steps::split_groups, from the lanes of b1 b0 b2 b1 on.
QUORVANE_KERNEL_INLINE("avx2") __m256i split_lanes(__m256i lanes) {
  const __m256i s0_s2 = _mm256_mulhi_epu16(_mm256_and_si256(lanes, _mm256_set1_epi32(0x0FC0FC00)),
                                           _mm256_set1_epi32(0x04000040));
  const __m256i s1_s3 = _mm256_mullo_epi16(_mm256_and_si256(lanes, _mm256_set1_epi32(0x003F03F0)),
                                           _mm256_set1_epi32(0x01000010));
  return _mm256_or_si256(s0_s2, s1_s3);
}

QUORVANE_KERNEL_INLINE("avx2") __m256i split_groups(__m256i bytes) {
  return split_lanes(_mm256_shuffle_epi8(
      bytes, both_lanes(_mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10))));
}

// See ssse3_steps::to_characters.
QUORVANE_KERNEL_INLINE("avx2") __m256i to_characters(__m256i values) {
  const __m256i index = _mm256_sub_epi8(_mm256_subs_epu8(values, _mm256_set1_epi8(51)),
                                        _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
  const __m256i offsets =
      both_lanes(_mm_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0));
  return _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, index));
}

// The 24 bytes from `in` (28 read), the two 12-byte halves loaded apart, one per lane: 32
// characters.
QUORVANE_KERNEL_INLINE("avx2") void encode24(const uint8_t* in, uint8_t* out) {
  const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(x86::ssse3_steps::load16(in)),
                                                x86::ssse3_steps::load16(in + 12), 1);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), to_characters(split_groups(bytes)));
}

// See ssse3_steps::Nibbles and what follows it.
struct Nibbles {
  __m256i high;
  __m256i low;
};

QUORVANE_KERNEL_INLINE("avx2") Nibbles nibbles(__m256i chars) {
  const __m256i mask = _mm256_set1_epi8(0x2F);
  return {_mm256_and_si256(_mm256_srli_epi32(chars, 4), mask), _mm256_and_si256(chars, mask)};
}

// The high nibble of each byte, shifted down by a multiply: the count has no other multiply, and
// its lookups keep the shuffle ports busy.
QUORVANE_KERNEL_INLINE("avx2") __m256i high_nibbles(__m256i chars) {
  return _mm256_mulhi_epu16(_mm256_and_si256(chars, _mm256_set1_epi8(static_cast<char>(0xF0))),
                            _mm256_set1_epi16(0x1000));
}

// The class bits of the low and of the high nibbles, which meet outside the alphabet.
struct NibbleClasses {
  __m256i low;
  __m256i high;
};

QUORVANE_KERNEL_INLINE("avx2") __m256i low_classes() {
  return both_lanes(_mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                  0x1B, 0x1B, 0x1B, 0x1A));
}
QUORVANE_KERNEL_INLINE("avx2") __m256i high_classes() {
  return both_lanes(_mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                  0x10, 0x10, 0x10, 0x10));
}

QUORVANE_KERNEL_INLINE("avx2") NibbleClasses classes(const Nibbles& n) {
  return {_mm256_shuffle_epi8(low_classes(), n.low), _mm256_shuffle_epi8(high_classes(), n.high)};
}

QUORVANE_KERNEL_INLINE("avx2") bool all_alphabet(const NibbleClasses& c) {
  return _mm256_testz_si256(c.low, c.high);
}

// The same test without the low nibbles: their lookup takes the bytes themselves and gives the
// classes a high nibble may have beside them (those that do not meet theirs), and none for the
// bytes from 0x80 on; every high nibble's classes must be among them.
QUORVANE_KERNEL_INLINE("avx2") bool all_alphabet(__m256i chars, __m256i high) {
  const __m256i allowed = _mm256_shuffle_epi8(_mm256_xor_si256(low_classes(), _mm256_set1_epi8(-1)), chars);
  return _mm256_testc_si256(allowed, _mm256_shuffle_epi8(high_classes(), high));
}

QUORVANE_KERNEL_INLINE("avx2") __m256i alphabet_lanes(const Nibbles& n) {
  const NibbleClasses c = classes(n);
  return _mm256_cmpeq_epi8(_mm256_and_si256(c.low, c.high), _mm256_setzero_si256());
}

QUORVANE_KERNEL_INLINE("avx2") __m256i to_values(__m256i chars, const Nibbles& n) {
  const __m256i offsets = both_lanes(_mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0));
  const __m256i index = _mm256_add_epi8(n.high, _mm256_cmpeq_epi8(chars, _mm256_set1_epi8(0x2F)));
  return _mm256_add_epi8(chars, _mm256_shuffle_epi8(offsets, index));
}

// The 12 bytes of each lane's 4 groups, in its low 12 bytes.
QUORVANE_KERNEL_INLINE("avx2") __m256i join_lanes(__m256i values) {
  const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
  const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  return _mm256_shuffle_epi8(
      groups, both_lanes(_mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)));
}

// The 24 bytes of the 8 groups, packed into the low 24 bytes.
QUORVANE_KERNEL_INLINE("avx2") __m256i join_groups(__m256i values) {
  const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
  const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
  const __m256i lanes = _mm256_shuffle_epi8(
      groups, both_lanes(_mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)));
  return _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
}

}  // namespace codecs::x86::base64::avx2_steps

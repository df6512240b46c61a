// Base64 encoding steps of 32 characters on AVX2, as two 128-bit lanes of 16 that each do what an
// SSSE3 step does (base64/ssse3_steps.h); the AVX2 kernels and the short walks of the AVX2 level
// share them.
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

}  // namespace codecs::x86::base64::avx2_steps

// Base64 steps of 16 characters on SSSE3, the shape of loops.h; the AVX2 kernels use them
// too for the steps shorter than 32 characters. 32-bit x86 has 8 vector registers: every
// constant beyond them is read from memory by the instruction that uses it.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "codecs/x86/base64/loops.h"
#include "codecs/x86/ssse3_steps.h"
#include "codecs/x86/target.h"

namespace codecs::x86::base64::ssse3_steps {

using x86::ssse3_steps::load16;

// The second half of split_groups: from the bytes b1 b0 b2 b1 of each 32-bit lane on.
QUORVANE_KERNEL_INLINE("ssse3") __m128i split_lanes(__m128i lanes) {
  // s0 (bits 10-15 of the low word) and s2 (bits 6-11 of the high word) shift down to bytes 0, 2;
  const __m128i s0_s2 =
      _mm_mulhi_epu16(_mm_and_si128(lanes, _mm_set1_epi32(0x0FC0FC00)), _mm_set1_epi32(0x04000040));
  // s1 (bits 4-9 of the low word) and s3 (bits 0-5 of the high word) shift up to bytes 1, 3.
  const __m128i s1_s3 =
      _mm_mullo_epi16(_mm_and_si128(lanes, _mm_set1_epi32(0x003F03F0)), _mm_set1_epi32(0x01000010));
  return _mm_or_si128(s0_s2, s1_s3);
}

// Input bytes b0 b1 b2 of each group of 3 in the low 12 bytes of `bytes` become the 6-bit values
// s0 s1 s2 s3 in the 4 bytes of each 32-bit lane.
QUORVANE_KERNEL_INLINE("ssse3") __m128i split_groups(__m128i bytes) {
  // Each lane gets b1 b0 b2 b1: its low 16-bit word holds s0 s1, its high word s2 s3.
  return split_lanes(
      _mm_shuffle_epi8(bytes, _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10)));
}

// 6-bit values to alphabet characters by adding the offset of their range:
// 0-25 "A"-"Z" +65, 26-51 "a"-"z" +71, 52-61 "0"-"9" -4, 62 "+" -19, 63 "/" -16.
QUORVANE_KERNEL_INLINE("ssse3") __m128i to_characters(__m128i values) {
  // Range index: 0 for 0-25, 1 for 26-51, 2-11 for 52-61, 12 for 62, 13 for 63.
  const __m128i index =
      _mm_sub_epi8(_mm_subs_epu8(values, _mm_set1_epi8(51)), _mm_cmpgt_epi8(values, _mm_set1_epi8(25)));
  const __m128i offsets = _mm_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
  return _mm_add_epi8(values, _mm_shuffle_epi8(offsets, index));
}

// A byte is outside the alphabet when the class bits of its low and of its high nibble meet.
// High nibble 0-1 and 8-F: bit 0x10, which every low nibble has. 2: 0x01, allowing only B "+" and
// F "/". 3: 0x02, allowing 0-9. 4 and 6: 0x04, allowing 1-F. 5 and 7: 0x08, allowing 0-A.
struct Nibbles {
  __m128i high;  // also carries a neighbour's bit 5, which the table lookups ignore
  __m128i low;
};

// 0x2F masks both nibbles and is "/" for to_values, which saves a register.
QUORVANE_KERNEL_INLINE("ssse3") Nibbles nibbles(__m128i chars) {
  const __m128i mask = _mm_set1_epi8(0x2F);
  return {_mm_and_si128(_mm_srli_epi32(chars, 4), mask), _mm_and_si128(chars, mask)};
}

// 0xFF for each alphabet byte, 0 for the others.
QUORVANE_KERNEL_INLINE("ssse3") __m128i alphabet_lanes(const Nibbles& n) {
  const __m128i low_classes = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
                                            0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i high_classes = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
                                             0x10, 0x10, 0x10, 0x10, 0x10);
  const __m128i clash =
      _mm_and_si128(_mm_shuffle_epi8(low_classes, n.low), _mm_shuffle_epi8(high_classes, n.high));
  return _mm_cmpeq_epi8(clash, _mm_setzero_si128());
}

// Alphabet characters to their 6-bit values by adding the offset of their high nibble; "/" shares
// the nibble 2 with "+" and takes the entry before it.
QUORVANE_KERNEL_INLINE("ssse3") __m128i to_values(__m128i chars, const Nibbles& n) {
  const __m128i offsets = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i index = _mm_add_epi8(n.high, _mm_cmpeq_epi8(chars, _mm_set1_epi8(0x2F)));
  return _mm_add_epi8(chars, _mm_shuffle_epi8(offsets, index));
}

// The 6-bit values s0 s1 s2 s3 of each 32-bit lane become 3 bytes, packed into the low 12 bytes.
QUORVANE_KERNEL_INLINE("ssse3") __m128i join_groups(__m128i values) {
  const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));  // s0 << 6 | s1, s2 << 6 | s3
  const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));     // 24 bits per lane
  return _mm_shuffle_epi8(groups, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

// Writes the first `bytes` (below 16) bytes of `v`, touching no byte after them.
QUORVANE_KERNEL_INLINE("ssse3") void store_prefix(uint8_t* out, __m128i v, size_t bytes) {
  if (bytes & 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), v);
    v = _mm_srli_si128(v, 8);
    out += 8;
  }
  uint32_t word = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
  if (bytes & 4) {
    __builtin_memcpy(out, &word, 4);
    word = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 4)));
    out += 4;
  }
  if (bytes & 2) {
    __builtin_memcpy(out, &word, 2);
    word >>= 16;
    out += 2;
  }
  if (bytes & 1) *out = static_cast<uint8_t>(word);
}

// The 12 bytes of join_groups.
QUORVANE_KERNEL_INLINE("ssse3") void store12(uint8_t* out, __m128i bytes) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
  const uint32_t last_word = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
  __builtin_memcpy(out + 8, &last_word, 4);
}

// The bytes of the whole groups before the first foreign character of a step's alphabet bits.
QUORVANE_KERNEL_INLINE("ssse3") size_t whole_bytes(uint32_t alphabet) {
  return (static_cast<size_t>(static_cast<unsigned>(__builtin_ctz(~alphabet))) & ~size_t{3}) / 4 * 3;
}

QUORVANE_KERNEL_INLINE("ssse3") void encode16(const uint8_t* in, uint8_t* out) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), to_characters(split_groups(load16(in))));
}

QUORVANE_KERNEL_INLINE("ssse3") loops::Classes decode16(const uint8_t* in, uint8_t* out) {
  const __m128i chars = load16(in);
  const Nibbles n = nibbles(chars);
  const uint32_t alphabet = static_cast<uint32_t>(_mm_movemask_epi8(alphabet_lanes(n)));
  const __m128i bytes = join_groups(to_values(chars, n));
  if (alphabet == 0xFFFF) {
    store12(out, bytes);
    return {alphabet, 0};
  }
  store_prefix(out, bytes, whole_bytes(alphabet));
  return {alphabet, static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chars, _mm_set1_epi8('='))))};
}

// For the count: 1 for each alphabet byte, 0 for the others, kCountedPad for "=", which is more
// than the steps of a count chunk add up to, so their sum shows it. The classes of the low and of
// the high nibble add up to an index into counted() that tells the three apart:
//   low nibble  0: 0, 1-9: 5, A: 4, B and F: 1, C and E: 9, D: 12
//   high nibble 2: 0, 3: 1, 4 and 6: 2, 5 and 7: 3, others: 0x80, which makes the lookup 0
// The low nibble's lookup takes the byte itself, which gives 0 for the bytes from 0x80 on, whose
// high nibble's class is 0x80 anyway.
inline constexpr int kCountedPad = 0x10;

QUORVANE_KERNEL_INLINE("ssse3") __m128i count_low_classes() {
  return _mm_setr_epi8(0, 5, 5, 5, 5, 5, 5, 5, 5, 5, 4, 1, 9, 12, 9, 1);
}
QUORVANE_KERNEL_INLINE("ssse3") __m128i count_high_classes() {
  return _mm_setr_epi8(-128, -128, 0, 1, 2, 3, 2, 3, -128, -128, -128, -128, -128, -128, -128, -128);
}
QUORVANE_KERNEL_INLINE("ssse3") __m128i counted() {
  return _mm_setr_epi8(0, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, kCountedPad, 1, 0);
}

QUORVANE_KERNEL_INLINE("ssse3") __m128i count16(const uint8_t* in) {
  const __m128i chars = load16(in);
  const __m128i high = _mm_and_si128(_mm_srli_epi16(chars, 4), _mm_set1_epi8(0x0F));
  const __m128i index = _mm_add_epi8(_mm_shuffle_epi8(count_low_classes(), chars),
                                     _mm_shuffle_epi8(count_high_classes(), high));
  return _mm_shuffle_epi8(counted(), index);
}

}  // namespace codecs::x86::base64::ssse3_steps

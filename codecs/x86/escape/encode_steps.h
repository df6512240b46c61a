// Escape expansion in 16-byte steps, shared by the URL component and quoted-printable kernels
// of both levels (an SSSE3 function inlines into an AVX2 one): every byte of a chunk is written
// either as itself or as a marker ("%" or "=") and two upper-case hex digits. Only the kernel
// files include this.
#pragma once
#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "codecs/x86/target.h"

namespace codecs::x86::escape_encode_steps {

template <class T>
QUORVANE_KERNEL_INLINE("ssse3")
__m128i load16(const T* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
QUORVANE_KERNEL_INLINE("ssse3") void store16(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

struct Nibbles {
  __m128i low;
  __m128i high;
};
QUORVANE_KERNEL_INLINE("ssse3") Nibbles nibbles(__m128i bytes) {
  const __m128i low_bits = _mm_set1_epi8(0x0F);
  return {_mm_and_si128(bytes, low_bits), _mm_and_si128(_mm_srli_epi16(bytes, 4), low_bits)};
}

alignas(16) inline constexpr char kUpperHexDigits[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                         '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

// An escaped group of four input bytes: the shuffle that picks, from the group's first bytes
// (the byte itself or the escape marker), high digits and low digits laid out 4 + 4 + 4, each byte
// followed by its digits when its bit in the group mask is set.
struct GroupExpansion {
  alignas(16) uint8_t shuffle[16];
  uint8_t length;
};
// Raw arrays rather than std::array in the kernels' tables: a target attribute keeps GCC from
// inlining std::array's accessors into a kernel.
struct GroupExpansions {
  GroupExpansion by_mask[16];
};
constexpr GroupExpansions kGroupExpansions = [] {
  GroupExpansions expansions{};
  for (unsigned mask = 0; mask < 16; ++mask) {
    GroupExpansion& e = expansions.by_mask[mask];
    for (uint8_t& s : e.shuffle) s = 0x80;
    unsigned k = 0;
    for (unsigned j = 0; j < 4; ++j) {
      e.shuffle[k++] = static_cast<uint8_t>(j);
      if (mask >> j & 1) {
        e.shuffle[k++] = static_cast<uint8_t>(4 + j);
        e.shuffle[k++] = static_cast<uint8_t>(8 + j);
      }
    }
    e.length = static_cast<uint8_t>(k);
  }
  return expansions;
}();

// A 16-byte store of the last group may run this far past the chunk's own output.
constexpr size_t kExpansionOverrun = 12;

QUORVANE_KERNEL_INLINE("ssse3") uint8_t* expand_group(__m128i group, unsigned escapes, uint8_t* out) {
  const GroupExpansion& e = kGroupExpansions.by_mask[escapes];
  store16(out, _mm_shuffle_epi8(group, load16(e.shuffle)));
  return out + e.length;
}

// Writes the 16 bytes, given their nibbles, each as itself or, where `escaped` is 0xFF, as
// `marker` and its two upper-case hex digits; returns the end of the output. Stores may reach
// kExpansionOverrun bytes past that end.
QUORVANE_KERNEL_INLINE("ssse3")
uint8_t* expand_escapes(__m128i bytes, Nibbles n, __m128i escaped, char marker, uint8_t* out) {
  const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(escaped));
  const __m128i digits = load16(kUpperHexDigits);
  const __m128i high_digits = _mm_shuffle_epi8(digits, n.high);
  const __m128i low_digits = _mm_shuffle_epi8(digits, n.low);
  const __m128i firsts =
      _mm_or_si128(_mm_and_si128(escaped, _mm_set1_epi8(marker)), _mm_andnot_si128(escaped, bytes));
  // Four groups of four input bytes, each laid out as 4 firsts, 4 high digits, 4 low digits.
  const __m128i firsts_highs_0_1 = _mm_unpacklo_epi32(firsts, high_digits);
  const __m128i firsts_highs_2_3 = _mm_unpackhi_epi32(firsts, high_digits);
  const __m128i lows_0_1 = _mm_unpacklo_epi32(low_digits, low_digits);
  const __m128i lows_2_3 = _mm_unpackhi_epi32(low_digits, low_digits);
  out = expand_group(_mm_unpacklo_epi64(firsts_highs_0_1, lows_0_1), mask & 15, out);
  out = expand_group(_mm_unpackhi_epi64(firsts_highs_0_1, lows_0_1), mask >> 4 & 15, out);
  out = expand_group(_mm_unpacklo_epi64(firsts_highs_2_3, lows_2_3), mask >> 8 & 15, out);
  return expand_group(_mm_unpackhi_epi64(firsts_highs_2_3, lows_2_3), mask >> 12, out);
}

}  // namespace codecs::x86::escape_encode_steps

// Escapes in 16-byte steps, shared by the URL component and quoted-printable kernels of every
// level (an SSSE3 function inlines into an AVX2 or AVX-512 one). Encoding: every byte of a chunk is
// written either as itself or as a marker ("%" or "=") and two upper-case hex digits. Decoding:
// which marker starts an escape, the escape's byte from its two digits, and the packing of what a
// chunk yields. Only the kernel files include this.
#pragma once
#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "codecs/x86/ssse3_steps.h"
#include "codecs/x86/target.h"

namespace codecs::x86::escape::ssse3_steps {

using x86::ssse3_steps::load16;
using x86::ssse3_steps::store16;

// ---- Encoding ----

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

// The group's output bytes from the front, zero past them.
QUORVANE_KERNEL_INLINE("ssse3") __m128i expanded_group(__m128i group, unsigned escapes) {
  return _mm_shuffle_epi8(group, load16(kGroupExpansions.by_mask[escapes].shuffle));
}

QUORVANE_KERNEL_INLINE("ssse3") uint8_t* expand_group(__m128i group, unsigned escapes, uint8_t* out) {
  store16(out, expanded_group(group, escapes));
  return out + kGroupExpansions.by_mask[escapes].length;
}

// The four groups of expand_escapes, for writers that place them themselves: of[k] lays out the
// firsts, high digits and low digits of bytes 4k to 4k + 3.
struct EscapeGroups {
  __m128i of[4];
};
QUORVANE_KERNEL_INLINE("ssse3")
EscapeGroups escape_groups(__m128i bytes, Nibbles n, __m128i escaped, char marker) {
  const __m128i digits = load16(kUpperHexDigits);
  const __m128i high_digits = _mm_shuffle_epi8(digits, n.high);
  const __m128i low_digits = _mm_shuffle_epi8(digits, n.low);
  const __m128i firsts =
      _mm_or_si128(_mm_and_si128(escaped, _mm_set1_epi8(marker)), _mm_andnot_si128(escaped, bytes));
  const __m128i firsts_highs_0_1 = _mm_unpacklo_epi32(firsts, high_digits);
  const __m128i firsts_highs_2_3 = _mm_unpackhi_epi32(firsts, high_digits);
  const __m128i lows_0_1 = _mm_unpacklo_epi32(low_digits, low_digits);
  const __m128i lows_2_3 = _mm_unpackhi_epi32(low_digits, low_digits);
  return {{_mm_unpacklo_epi64(firsts_highs_0_1, lows_0_1), _mm_unpackhi_epi64(firsts_highs_0_1, lows_0_1),
           _mm_unpacklo_epi64(firsts_highs_2_3, lows_2_3), _mm_unpackhi_epi64(firsts_highs_2_3, lows_2_3)}};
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

// ---- Decoding ----

// The decode walk over eight positions, given which of them hold the marker and how many
// leading positions are still digits of an escape begun before them (the carry, 0 to 2): a
// marker inside an escape's two digit positions starts nothing.
struct WalkStep {
  uint8_t escape_starts;  // positions whose marker begins an escape
  uint8_t kept;           // positions that yield an output byte: all but the digit positions
  uint8_t carry;          // digit positions of the last escape that lie past these eight
};
struct WalkSteps {
  WalkStep by_carry_and_markers[3][256];
};
constexpr WalkSteps kWalkSteps = [] {
  WalkSteps steps{};
  for (unsigned carry = 0; carry < 3; ++carry) {
    for (unsigned markers = 0; markers < 256; ++markers) {
      WalkStep& s = steps.by_carry_and_markers[carry][markers];
      unsigned digits_left = carry;
      for (unsigned j = 0; j < 8; ++j) {
        if (digits_left > 0) {
          --digits_left;
          continue;
        }
        s.kept |= static_cast<uint8_t>(1 << j);
        if (markers >> j & 1) {
          s.escape_starts |= static_cast<uint8_t>(1 << j);
          digits_left = 2;
        }
      }
      s.carry = static_cast<uint8_t>(digits_left);
    }
  }
  return steps;
}();

// For each set of kept positions of eight, the shuffle that packs them to the front.
struct PackShuffles {
  alignas(16) uint8_t by_kept[256][16];
};
constexpr PackShuffles kPackKept = [] {
  PackShuffles shuffles{};
  for (unsigned kept = 0; kept < 256; ++kept) {
    unsigned k = 0;
    for (unsigned j = 0; j < 8; ++j) {
      if (kept >> j & 1) shuffles.by_kept[kept][k++] = static_cast<uint8_t>(j);
    }
    for (; k < 16; ++k) shuffles.by_kept[kept][k] = 0x80;
  }
  return shuffles;
}();

// Digit value of each byte, 0 for a byte that is no hex digit (how malformed escapes decode).
QUORVANE_KERNEL_INLINE("ssse3") __m128i hex_values(__m128i bytes) {
  const __m128i decimal = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i is_decimal = _mm_cmpeq_epi8(_mm_min_epu8(decimal, _mm_set1_epi8(9)), decimal);
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  return _mm_or_si128(_mm_and_si128(is_decimal, decimal),
                      _mm_and_si128(is_letter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
}

// 0xFF in every byte whose bit is set in the 16-bit mask.
QUORVANE_KERNEL_INLINE("ssse3") __m128i bytes_of_mask(unsigned mask) {
  const __m128i spread = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(mask)),
                                          _mm_set_epi8(1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0));
  const __m128i bits = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201ULL));
  return _mm_cmpeq_epi8(_mm_and_si128(spread, bits), bits);
}

// Stores 8 bytes: the kept ones of the low eight of `bytes`, packed to the front.
QUORVANE_KERNEL_INLINE("ssse3") void pack_kept(__m128i bytes, unsigned kept, uint8_t* out) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, load16(kPackKept.by_kept[kept])));
}

struct BitCounts {
  uint8_t of[256];
};
constexpr BitCounts kBitCounts = [] {
  BitCounts counts{};
  for (unsigned b = 1; b < 256; ++b) counts.of[b] = static_cast<uint8_t>(counts.of[b >> 1] + (b & 1));
  return counts;
}();

// The decode walk over 16 positions, given which of them hold the marker and the carry.
struct ChunkWalk {
  unsigned escape_starts;
  unsigned kept;   // positions that yield an output byte: all but the digit positions
  unsigned carry;  // digit positions of the last escape that lie past the chunk
};
QUORVANE_KERNEL_INLINE("ssse3") ChunkWalk walk_chunk(unsigned markers, unsigned carry) {
  // Escapes seldom overlap: when no marker lies within two positions of another, each one past
  // the carried digits starts an escape, and the chain of table lookups is not needed.
  if ((markers & (markers >> 1 | markers >> 2)) == 0) {
    const unsigned starts = markers & (0xFFFFu << carry);
    const unsigned digits = ((1u << carry) - 1) | starts << 1 | starts << 2;
    return {starts, ~digits & 0xFFFF, (digits >> 16 & 1) + (digits >> 17)};
  }
  const WalkStep& low = kWalkSteps.by_carry_and_markers[carry][markers & 0xFF];
  const WalkStep& high = kWalkSteps.by_carry_and_markers[low.carry][markers >> 8];
  return {low.escape_starts | unsigned{high.escape_starts} << 8, low.kept | unsigned{high.kept} << 8,
          high.carry};
}

// The 16 bytes at `in` with each escape start replaced by the byte its two digits give; reads
// in[0, 18).
QUORVANE_KERNEL_INLINE("ssse3") __m128i with_escape_values(const uint8_t* in, unsigned escape_starts) {
  const __m128i values =
      _mm_or_si128(_mm_slli_epi16(hex_values(load16(in + 1)), 4), hex_values(load16(in + 2)));
  const __m128i starts = bytes_of_mask(escape_starts);
  return _mm_or_si128(_mm_and_si128(starts, values), _mm_andnot_si128(starts, load16(in)));
}

// 16 bytes loaded from kShiftWindow + 16 - k shuffle a vector k bytes up; from
// kShiftWindow + 16 + k, k bytes down.
alignas(16) inline constexpr uint8_t kShiftWindow[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

QUORVANE_KERNEL_INLINE("ssse3") unsigned bit_count16(unsigned mask) {
  return unsigned{kBitCounts.of[mask & 0xFF]} + kBitCounts.of[mask >> 8];
}

// The kept positions of the 16 bytes, packed to the front.
QUORVANE_KERNEL_INLINE("ssse3") __m128i pack_kept16(__m128i bytes, unsigned kept) {
  const unsigned low = kept & 0xFF;
  const __m128i low_packed = _mm_shuffle_epi8(bytes, load16(kPackKept.by_kept[low]));
  const __m128i high_packed =
      _mm_shuffle_epi8(_mm_srli_si128(bytes, 8), load16(kPackKept.by_kept[kept >> 8]));
  return _mm_or_si128(low_packed,
                      _mm_shuffle_epi8(high_packed, load16(kShiftWindow + 16 - kBitCounts.of[low])));
}

// Stores the first `count` bytes and nothing past them, for an output with no room to spare.
QUORVANE_KERNEL_INLINE("ssse3") void store_exact(__m128i bytes, unsigned count, uint8_t* out) {
  if (count >= 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + count - 8),
                     _mm_shuffle_epi8(bytes, load16(kShiftWindow + 16 + count - 8)));
  } else if (count >= 4) {
    const uint32_t head = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    const uint32_t tail = static_cast<uint32_t>(
        _mm_cvtsi128_si32(_mm_shuffle_epi8(bytes, load16(kShiftWindow + 16 + count - 4))));
    __builtin_memcpy(out, &head, 4);
    __builtin_memcpy(out + count - 4, &tail, 4);
  } else if (count > 0) {
    const uint32_t head = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    out[0] = static_cast<uint8_t>(head);
    out[count / 2] = static_cast<uint8_t>(head >> (8 * (count / 2)));
    out[count - 1] = static_cast<uint8_t>(head >> (8 * (count - 1)));
  }
}

}  // namespace codecs::x86::escape::ssse3_steps

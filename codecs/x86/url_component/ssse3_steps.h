// 16-byte steps of the URL component kernels, shared by the SSSE3 and AVX2 levels (an SSSE3
// function inlines into an AVX2 one); the AVX-512 kernels take their nibble classes. Only the kernel files
// include this.
#pragma once
#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "codecs/x86/escape/ssse3_steps.h"
#include "codecs/x86/target.h"

namespace codecs::x86::url_component::ssse3_steps {

using namespace escape::ssse3_steps;

// The 65 pass-through bytes as nibble classes: a byte passes when the bits of its low nibble and
// of its high nibble share one. Bit 1: "-" and "."; bit 2: digits; bit 4: "A".."O", "a".."o";
// bit 8: "P".."Z", "p".."z"; bit 16: "_".
alignas(16) inline constexpr uint8_t kLowNibbleClasses[16] = {
    2 | 8,     2 | 4 | 8, 2 | 4 | 8, 2 | 4 | 8, 2 | 4 | 8, 2 | 4 | 8, 2 | 4 | 8, 2 | 4 | 8,
    2 | 4 | 8, 2 | 4 | 8, 4 | 8,     4,         4,         1 | 4,     1 | 4,     4 | 16};
alignas(16) inline constexpr uint8_t kHighNibbleClasses[16] = {0, 0, 1, 2, 4, 8 | 16, 4, 8,
                                                               0, 0, 0, 0, 0, 0,      0, 0};

// 0xFF for every byte that is escaped, 0 for every pass-through byte.
QUORVANE_KERNEL_INLINE("ssse3") __m128i escaped_bytes(Nibbles n) {
  const __m128i classes = _mm_and_si128(_mm_shuffle_epi8(load16(kLowNibbleClasses), n.low),
                                        _mm_shuffle_epi8(load16(kHighNibbleClasses), n.high));
  return _mm_cmpeq_epi8(classes, _mm_setzero_si128());
}

// 16 input bytes made ready for writing: their groups and the bit of each escaped byte.
struct EncodeChunk {
  EscapeGroups groups;
  unsigned escapes;
};
QUORVANE_KERNEL_INLINE("ssse3") EncodeChunk encode_chunk(__m128i bytes) {
  const Nibbles digits = nibbles(bytes);
  const __m128i escaped = escaped_bytes(digits);
  return {escape_groups(bytes, digits, escaped, '%'), x86::ssse3_steps::mask_of(escaped)};
}

// The set bits of a mask of 16, and of one of 8: by POPCNT where the level has it (AVX2 and up),
// else by table.
template <bool kPopcnt>
QUORVANE_KERNEL_INLINE("ssse3")
unsigned bits_of(unsigned mask) {
  if constexpr (kPopcnt) {
    return static_cast<unsigned>(__builtin_popcount(mask));
  } else {
    return bit_count16(mask);
  }
}
template <bool kPopcnt>
QUORVANE_KERNEL_INLINE("ssse3")
unsigned bits_of_byte(uint8_t mask) {
  if constexpr (kPopcnt) {
    return static_cast<unsigned>(__builtin_popcount(mask));
  } else {
    return kBitCounts.of[mask];
  }
}

// Writes the encoding of a chunk at `out`; returns its end. Stores may reach kExpansionOverrun
// bytes past it.
template <bool kPopcnt>
QUORVANE_KERNEL_INLINE("ssse3")
uint8_t* write_chunk(const EncodeChunk& chunk, uint8_t* out) {
#pragma GCC unroll 4
  for (unsigned k = 0; k < 4; ++k) {
    const uint8_t escapes = chunk.escapes >> (4 * k) & 15;
    store16(out, expanded_group(chunk.groups.of[k], escapes));
    out += 4 + 2 * bits_of_byte<kPopcnt>(escapes);
  }
  return out;
}

// Writes the encoding of a chunk, which starts at `at`, and nothing past its end, which is the
// end of the output. The groups are stored from their starts while 16 bytes of output are left
// there, and the last 16 bytes, which the others then reach at most, as one store of every
// group's bytes moved into place.
template <bool kPopcnt>
QUORVANE_KERNEL_INLINE("ssse3")
void write_ending_chunk(const EncodeChunk& chunk, uint8_t* at) {
  // The output of each group and those after it, from the last group on.
  size_t from_group[5] = {0, 0, 0, 0, 0};
#pragma GCC unroll 4
  for (unsigned g = 0; g < 4; ++g) {
    const unsigned k = 3 - g;
    from_group[k] = from_group[k + 1] + 4 + 2 * bits_of_byte<kPopcnt>(chunk.escapes >> (4 * k) & 15);
  }
  uint8_t* const end = at + from_group[0];
  __m128i last = _mm_setzero_si128();
#pragma GCC unroll 4
  for (unsigned k = 0; k < 4; ++k) {
    const __m128i group = expanded_group(chunk.groups.of[k], chunk.escapes >> (4 * k) & 15);
    // The first group has at least 16 bytes of output from its start, the last fewer.
    if (k == 0) store16(at, group);
    if (k == 1 || k == 2) store16(end - (from_group[k] > 16 ? from_group[k] : 16), group);
    // Moved to end at its place in the last 16 bytes. kShiftWindow takes up to 32: a group that
    // starts further back, which only the first two can, lies before them.
    const size_t shift = k < 2 && from_group[k] > 32 ? 32 : from_group[k];
    last = _mm_or_si128(last, _mm_shuffle_epi8(group, load16(kShiftWindow + shift)));
  }
  store16(end - 16, last);
}

// Writes the encoding of in[i, n), n at least 16 and n - i below 16 + kExpansionOverrun, from
// `out` and nothing past its end. The last 16 input bytes go as a chunk that ends the output
// (write_ending_chunk), written again where earlier chunks took some of them; the bytes before
// them, fewer than 12, as the first groups of the 16 at in + i, stored no further on than the
// last 16 output bytes, which are written after them.
template <bool kPopcnt>
QUORVANE_KERNEL_INLINE("ssse3")
void encode_last(const uint8_t* in, size_t n, size_t i, uint8_t* out) {
  const __m128i last_bytes = load16(in + n - 16);
  const unsigned last_escapes = x86::ssse3_steps::mask_of(escaped_bytes(nibbles(last_bytes)));
  uint8_t* last_out;
  if (n - i > 16) {
    const EncodeChunk first = encode_chunk(load16(in + i));
    const size_t before = n - 16 - i;
    last_out = out + before + 2 * bits_of<kPopcnt>(first.escapes & ((1u << before) - 1));
    uint8_t* const last_16 = last_out + 2 * bits_of<kPopcnt>(last_escapes);
#pragma GCC unroll 3
    for (unsigned k = 0; k < 3; ++k) {
      const uint8_t escapes = first.escapes >> (4 * k) & 15;
      store16(out < last_16 ? out : last_16, expanded_group(first.groups.of[k], escapes));
      out += 4 + 2 * bits_of_byte<kPopcnt>(escapes);
    }
  } else {
    const size_t again = 16 - (n - i);
    last_out = out - again - 2 * bits_of<kPopcnt>(last_escapes & ((1u << again) - 1));
  }
  write_ending_chunk<kPopcnt>(encode_chunk(last_bytes), last_out);
}

// ---- Decoding ----

// Decodes the 16 positions at `in` (the walk at a step boundary once `carry` digit positions
// are skipped) that hold a "%" or a carry; reads up to in[17]. Stores reach up to 16 bytes past
// `out`; returns the end of the chunk's output.
QUORVANE_KERNEL_INLINE("ssse3")
uint8_t* decode_escapes(const uint8_t* in, unsigned percents, unsigned& carry, uint8_t* out) {
  const ChunkWalk walk = walk_chunk(percents, carry);
  carry = walk.carry;
  const __m128i bytes = with_escape_values(in, walk.escape_starts);
  pack_kept(bytes, walk.kept & 0xFF, out);
  out += unsigned{kBitCounts.of[walk.kept & 0xFF]};
  pack_kept(_mm_srli_si128(bytes, 8), walk.kept >> 8, out);
  return out + unsigned{kBitCounts.of[walk.kept >> 8]};
}

// Output bytes of 16 positions, carried as in decode_escapes.
QUORVANE_KERNEL_INLINE("ssse3") unsigned decoded_count(unsigned percents, unsigned& carry) {
  const ChunkWalk walk = walk_chunk(percents, carry);
  carry = walk.carry;
  return bit_count16(walk.kept);
}

QUORVANE_KERNEL_INLINE("ssse3") unsigned percent_mask(__m128i bytes) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('%'))));
}

}  // namespace codecs::x86::url_component::ssse3_steps

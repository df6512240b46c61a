// 16-byte steps of the URL component kernels, shared by the SSSE3 and AVX2 levels (an SSSE3
// function inlines into an AVX2 one); the AVX-512 kernels take their nibble classes. Only the kernel files
// include this.
#pragma once
#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "codecs/escape_walk.h"
#include "codecs/x86/escape/ssse3_steps.h"
#include "codecs/x86/ssse3_steps.h"
#include "codecs/x86/target.h"

namespace codecs::x86::url_component::ssse3_steps {

using namespace escape::ssse3_steps;
using x86::ssse3_steps::mask_of;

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

QUORVANE_KERNEL_INLINE("ssse3") __m128i percents16(__m128i bytes) {
  return _mm_cmpeq_epi8(bytes, _mm_set1_epi8('%'));
}

QUORVANE_KERNEL_INLINE("ssse3") unsigned percent_mask(__m128i bytes) { return mask_of(percents16(bytes)); }

// Output bytes of 16 positions, given their "%" and the carry; moves the carry on.
QUORVANE_KERNEL_INLINE("ssse3") unsigned decoded_count(unsigned percents, unsigned& carry) {
  const ChunkWalk walk = walk_chunk(percents, carry);
  carry = walk.carry;
  return bit_count16(walk.kept);
}

// The "%" of each block, for the count, and in `close` each "%" that has another one or two
// positions on (which reads two bytes past the block): while there is none, every "%" starts an
// escape and the count needs no walk.
struct PercentsIn16 {
  __m128i close;
  QUORVANE_KERNEL_INLINE("ssse3") __m128i operator()(const uint8_t* block) {
    const __m128i here = percents16(load16(block));
    const __m128i near = _mm_or_si128(percents16(load16(block + 1)), percents16(load16(block + 2)));
    close = _mm_or_si128(close, _mm_and_si128(here, near));
    return here;
  }
};

// Over the "%" of some positions, one bit each: whether one lies within two positions of another,
// and how many digit positions the end cuts off an escape that starts in the last two of `length`.
template <class Bits>
QUORVANE_KERNEL_INLINE("ssse3")
bool tangled(Bits percents) {
  return (percents & (percents >> 1 | percents >> 2)) != 0;
}
template <class Bits>
QUORVANE_KERNEL_INLINE("ssse3")
size_t cut_digits(Bits percents, size_t length) {
  return 2 * static_cast<size_t>(percents >> (length - 1) & 1) +
         static_cast<size_t>(percents >> (length - 2) & 1);
}

// The decoded count of in[0, n), n >= 16, when no "%" lies within two positions of another, so
// that every "%" starts an escape; SIZE_MAX when one does, for the walk to count. 16-byte blocks
// while two or more are left; the last bytes as the "%" of two loads, the second ending at the
// input's end.
QUORVANE_KERNEL_INLINE("ssse3") size_t untangled_size16(const uint8_t* in, size_t n) {
  size_t i = 0;
  PercentsIn16 percents{_mm_setzero_si128()};
  const size_t escapes = x86::ssse3_steps::count_in_blocks(in, n - 16, i, percents);
  const size_t left = n - i;
  const uint32_t tail = percent_mask(load16(in + i)) | percent_mask(load16(in + n - 16)) << (left - 16);
  if (mask_of(percents.close) != 0 || tangled(tail)) return SIZE_MAX;
  const size_t tail_escapes = bit_count16(tail & 0xFFFF) + bit_count16(tail >> 16);
  return n - 2 * (escapes + tail_escapes) + cut_digits(tail, left);
}

// The byte each of 16 positions decodes to if an escape starts there, from the digit values of
// the 16 bytes and of the two after them (the low bytes of `digits_after`; 0 past the input's
// end, as a missing digit counts).
QUORVANE_KERNEL_INLINE("ssse3") __m128i escape_values(__m128i digits, __m128i digits_after) {
  return _mm_or_si128(_mm_slli_epi16(_mm_alignr_epi8(digits_after, digits, 1), 4),
                      _mm_alignr_epi8(digits_after, digits, 2));
}

// The 16 bytes with each "%" replaced by its escape's value: a "%" that starts no escape is a
// digit of the one before, which the walk drops.
QUORVANE_KERNEL_INLINE("ssse3") __m128i decoded16(__m128i bytes, __m128i percents, __m128i values) {
  return _mm_or_si128(_mm_and_si128(percents, values), _mm_andnot_si128(percents, bytes));
}

// The digit value of in[at] in the low byte, for the escape values of the block before it.
QUORVANE_KERNEL_INLINE("ssse3") __m128i digit_at(const uint8_t* in, size_t at) {
  return _mm_cvtsi32_si128(escape_walk::kHexValues.of[in[at]]);
}

// Stores the kept bytes of the 16, packed to the front, in two 8-byte stores: they reach up to 6
// bytes past the returned end, as the last eight positions keep at least two.
QUORVANE_KERNEL_INLINE("ssse3") uint8_t* pack_kept_halves(__m128i bytes, unsigned kept, uint8_t* out) {
  pack_kept(bytes, kept & 0xFF, out);
  out += unsigned{kBitCounts.of[kept & 0xFF]};
  pack_kept(_mm_srli_si128(bytes, 8), kept >> 8, out);
  return out + unsigned{kBitCounts.of[kept >> 8]};
}

// Stores exactly the kept bytes of the 16 and returns their end.
QUORVANE_KERNEL_INLINE("ssse3") uint8_t* store_kept_exact(__m128i bytes, unsigned kept, uint8_t* out) {
  const unsigned count = bit_count16(kept);
  store_exact(pack_kept16(bytes, kept), count, out);
  return out + count;
}

// Writes exactly the decoding of in[0, n), n >= 16: 16-byte chunks while two or more are left,
// each taking its escapes' digits from its own bytes and the next chunk's, then the rest in one
// or two blocks, the last one ending at the input's end and taking its missing digits as 0.
QUORVANE_KERNEL_INLINE("ssse3") void decode16(const uint8_t* in, size_t n, uint8_t* out) {
  size_t i = 0;
  unsigned carry = 0;
  __m128i bytes = load16(in);
  __m128i digits = hex_values(bytes);
  // A chunk's stores run at most 6 bytes past its output, and the 16 positions after it, less 2
  // carried digits, yield at least that many.
  for (; n - i >= 32; i += 16) {
    const __m128i next = load16(in + i + 16);
    const __m128i next_digits = hex_values(next);
    const __m128i percents = percents16(bytes);
    const unsigned marks = mask_of(percents);
    if ((marks | carry) == 0) {
      store16(out, bytes);
      out += 16;
    } else {
      const ChunkWalk walk = walk_chunk(marks, carry);
      carry = walk.carry;
      out = pack_kept_halves(decoded16(bytes, percents, escape_values(digits, next_digits)), walk.kept, out);
    }
    bytes = next;
    digits = next_digits;
  }
  // 16 to 31 positions are left: those before the last 16 go from the chunk at i, exactly, as the
  // last block's output may be too short to take stores past them.
  const size_t split = n - i - 16;
  if (split > 0) {
    const __m128i percents = percents16(bytes);
    const ChunkWalk walk = walk_chunk(mask_of(percents), carry);
    // Only an escape at position 14 takes a digit from past the chunk, and only when 15 positions
    // go from it.
    __m128i after = _mm_setzero_si128();
    if (split == 15) after = digit_at(in, i + 16);
    const __m128i decoded = decoded16(bytes, percents, escape_values(digits, after));
    out = store_kept_exact(decoded, walk.kept & ((1u << split) - 1), out);
    // The digits of an escape begun before the split that lie past it.
    carry = (~walk.kept >> split & 1) + (walk.escape_starts >> (split - 1) & 1);
    bytes = load16(in + n - 16);
    digits = hex_values(bytes);
  }
  // The last block ends at the input's end, and its missing digits count 0.
  const __m128i percents = percents16(bytes);
  const ChunkWalk walk = walk_chunk(mask_of(percents), carry);
  store_kept_exact(decoded16(bytes, percents, escape_values(digits, _mm_setzero_si128())), walk.kept, out);
}

}  // namespace codecs::x86::url_component::ssse3_steps

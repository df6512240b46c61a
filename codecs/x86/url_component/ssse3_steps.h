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

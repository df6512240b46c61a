// The URL component decoder for AVX-512, 64-byte blocks: each escape's byte replaces its "%", and
// a compression drops the digit positions. Which positions those are follows from the bytes before
// each one while every "%" starts an escape; otherwise the walk over the block, carried from the
// one before, tells.
#include <immintrin.h>

#include "codecs/x86/avx512_steps.h"
#include "codecs/x86/escape/avx2_steps.h"
#include "codecs/x86/escape/avx512_steps.h"
#include "codecs/x86/target.h"
#include "codecs/x86/url_component/kernels.h"

namespace codecs::x86::url_component::avx512 {
using namespace avx512_steps;
using escape::avx512_steps::hex_value_table;
using escape::avx512_steps::hex_values;

namespace {

// The decode walk over 64 positions. `carried`: the leading positions of the next block that
// are still digits of an escape begun in this one (none, the first, or the first two).
struct BlockWalk {
  __mmask64 escape_starts;
  __mmask64 kept;
  __mmask64 carried;
};

// The leading positions of the next block that a "%" in the last two of these 64 makes digits.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __mmask64 digits_after(__mmask64 percents) {
  return either(_kshiftri_mask64(percents, 62), _kshiftri_mask64(percents, 63));
}

QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) BlockWalk walk_block(__mmask64 percents, __mmask64 carried) {
  const __mmask64 markers = but(percents, carried);
  const __mmask64 close = both(markers, either(_kshiftri_mask64(markers, 1), _kshiftri_mask64(markers, 2)));
  // Encoders never write a "%" among an escape's digits: then each marker past the carried
  // digits starts an escape, and the carry to the next block is all the walk waits on.
  if (none(close)) {
    const __mmask64 digits =
        either(carried, either(_kshiftli_mask64(markers, 1), _kshiftli_mask64(markers, 2)));
    return {markers, _knot_mask64(digits), digits_after(markers)};
  }
  const unsigned carry = static_cast<unsigned>(_mm_popcnt_u32(low_half(carried)));
  const escape::ssse3_steps::ChunkWalk low = escape::avx2_steps::walk_chunk(low_half(percents), carry);
  const escape::ssse3_steps::ChunkWalk high = escape::avx2_steps::walk_chunk(high_half(percents), low.carry);
  return {from_halves(high.escape_starts, low.escape_starts), from_halves(high.kept, low.kept),
          from_halves(0, (1u << high.carry) - 1)};
}

QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __mmask64 percent_mask(__m512i bytes) { return equal(bytes, '%'); }

// The positions whose bytes one and two before (`back1`, `back2`) hold no "%". While every "%"
// starts an escape these are the kept ones, found without the carry from block to block.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __mmask64 clear_of_markers(__m512i back1, __m512i back2) {
  const __m512i percent = _mm512_set1_epi8('%');
  return _mm512_mask_cmpneq_epi8_mask(_mm512_cmpneq_epi8_mask(back1, percent), back2, percent);
}

// The carry into the block at `at` while every "%" before it started an escape.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __mmask64 digits_after_bytes_before(const uint8_t* at) {
  return from_halves(0, at[-1] == '%' ? 3 : at[-2] == '%' ? 1 : 0);
}

// `next` and `after_next`: the bytes one and two positions further on.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
uint8_t* decode_block(AsciiTable t, __m512i bytes, __m512i next, __m512i after_next, const BlockWalk& walk,
                      bool exact, uint8_t* out) {
  const __m512i decoded = _mm512_mask_add_epi8(
      bytes, walk.escape_starts, _mm512_slli_epi16(hex_values(t, next), 4), hex_values(t, after_next));
  const __m512i packed = _mm512_maskz_compress_epi8(walk.kept, decoded);
  const unsigned length = bit_count(walk.kept);
  if (exact) {
    store_first(out, packed, length);
  } else {
    _mm512_storeu_si512(out, packed);
  }
  return out + length;
}

// A block yields at least 21 bytes (an escape's byte per three positions, less two carried
// ones), so its store reaches at most 43 bytes past them. While this much input is left, the
// rest yields those 43 bytes, and the loads one and two further on stay inside the input.
constexpr size_t kDecodeLoopMinimum = 64 + 2 + 3 * 43;

// The "%" of each block (not the first), gathering those one or two positions after another.
struct Markers {
  __mmask64 misplaced;
  QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __mmask64 operator()(const uint8_t* block) {
    const __mmask64 percents = percent_mask(load64(block));
    misplaced = either(misplaced, but(percents, clear_of_markers(load64(block - 1), load64(block - 2))));
    return percents;
  }
};

}  // namespace

QUORVANE_KERNEL_ENTRY(QUORVANE_AVX512) uint64_t decoded_size(const uint8_t* in, size_t n) {
  // When no "%" lies within the two positions after another, which encoders never write, every
  // "%" starts an escape and the count follows from the number of them, with no carry between
  // blocks.
  const uint8_t* end = in + n;
  const size_t head = n < 64 ? n : 64;
  const __mmask64 head_percents = percent_mask(load_first(in, head));
  Markers marks{
      both(head_percents, either(_kshiftli_mask64(head_percents, 1), _kshiftli_mask64(head_percents, 2)))};
  size_t i = head;
  size_t markers = bit_count(head_percents) + count_in_blocks(in, n, i, marks);
  __mmask64 misplaced = marks.misplaced;
  if (i < n) {
    const __mmask64 percents = percent_mask(load_before(in + i, end));
    markers += bit_count(percents);
    misplaced =
        either(misplaced,
               but(percents, clear_of_markers(load_before(in + i - 1, end), load_before(in + i - 2, end))));
  }
  // Only malformed text has such a "%"; the AVX2 kernel's walk, 32 positions a step, counts it
  // faster than a walk over halves of 64.
  if (!none(misplaced)) return avx2::decoded_size(in, n);
  // An escape that starts in the last two positions lacks the digits past the end.
  const size_t cut = n >= 1 && in[n - 1] == '%' ? 2 : n >= 2 && in[n - 2] == '%' ? 1 : 0;
  return n - (2 * markers - cut);
}

QUORVANE_KERNEL_ENTRY(QUORVANE_AVX512) void decode(const uint8_t* in, size_t n, uint8_t* out) {
  const AsciiTable t = hex_value_table();
  // As long as every "%" starts an escape, the kept positions follow from the bytes before them,
  // and no block waits on the one before. A block with a "%" among its digit positions is
  // walked, and so are those after it until the carry is again what the bytes before imply.
  bool walking = true;
  __mmask64 carried = 0;
  size_t i = 0;
  for (; n - i >= kDecodeLoopMinimum; i += 64) {
    const __m512i bytes = load64(in + i);
    const __mmask64 percents = percent_mask(bytes);
    if (!walking) {
      const __mmask64 kept = clear_of_markers(load64(in + i - 1), load64(in + i - 2));
      // No "%" outside the kept positions.
      if (_ktestc_mask64_u8(kept, percents)) {
        if (none(percents) && _kortestc_mask64_u8(kept, kept)) {
          _mm512_storeu_si512(out, bytes);
          out += 64;
        } else {
          out =
              decode_block(t, bytes, load64(in + i + 1), load64(in + i + 2), {percents, kept, 0}, false, out);
        }
        continue;
      }
      carried = digits_after_bytes_before(in + i);
    }
    const BlockWalk walk = walk_block(percents, carried);
    carried = walk.carried;
    const __mmask64 implied = _kxor_mask64(carried, digits_after(percents));
    walking = !none(implied);
    out = decode_block(t, bytes, load64(in + i + 1), load64(in + i + 2), walk, false, out);
  }
  if (!walking) carried = digits_after_bytes_before(in + i);
  // Digits missing past the end load as 0, which is how they count.
  const uint8_t* end = in + n;
  for (; i < n; i += 64) {
    const __m512i bytes = load_before(in + i, end);
    BlockWalk walk = walk_block(percent_mask(bytes), carried);
    walk.kept = both(walk.kept, first_positions(n - i < 64 ? n - i : 64));
    carried = walk.carried;
    out = decode_block(t, bytes, load_before(in + i + 1, end), load_before(in + i + 2, end), walk, true, out);
  }
}

}  // namespace codecs::x86::url_component::avx512

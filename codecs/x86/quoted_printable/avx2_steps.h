// The quoted-printable decoder's one-block steps for AVX2: which 32-byte blocks of well-formed text
// the decoder takes whole, and the byte counts and kept positions of such a block. Only the AVX2
// kernel includes this.
#pragma once
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "codecs/escape_walk.h"
#include "codecs/quoted_printable_walk.h"
#include "codecs/x86/avx2_steps.h"
#include "codecs/x86/escape/avx2_steps.h"
#include "codecs/x86/quoted_printable/ssse3_steps.h"
#include "codecs/x86/target.h"

namespace codecs::x86::quoted_printable::avx2_steps {

namespace walk = codecs::quoted_printable::walk;
using x86::avx2_steps::load32;
using x86::avx2_steps::mask_of;

// Two bytes told apart by their low four bits: looked up by those bits, each finds itself and no
// other byte does (the other entries differ from their index in the low bits, and a byte with the
// top bit set looks up 0). One compare with the lookup then marks both, where two compares and an
// "or" would. In each 16-byte lane, as the byte shuffle looks up.
struct PairTable {
  alignas(32) uint8_t of[32];
};
constexpr PairTable pair_table(uint8_t a, uint8_t b) {
  PairTable table{};
  for (unsigned k = 0; k < 32; ++k) {
    const unsigned low = k & 15;
    table.of[k] = static_cast<uint8_t>(low == (a & 15u) ? a : low == (b & 15u) ? b : low ^ 1);
  }
  return table;
}
inline constexpr PairTable kLineEnds = pair_table(walk::kCR, walk::kLF);
inline constexpr PairTable kBlanks = pair_table(walk::kSpace, walk::kTab);

QUORVANE_KERNEL_INLINE("avx2") __m256i marked_by(const PairTable& table, __m256i bytes) {
  return _mm256_cmpeq_epi8(
      bytes, _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(table.of)), bytes));
}

// A block of 32 input bytes is plain when the walk takes it without a choice its masks do not
// show: every "=" in it heads an escape, "=" CR LF or "=" LF, with no other "=" in the two
// positions after it (so none lies in what another takes); no space or tab comes right before a
// CR or LF (encoders escape such whitespace); and a run of them at the block's end is not
// continued past it, so that the byte after it, neither blank nor line end, keeps it. In a plain
// block nothing is dropped or held back: every position yields a byte but the two after each
// escape's "=", and the whole of each soft break.
struct PlainCheck {
  __m256i bytes;
  __m256i equals;
  __m256i cr_next;
  __m256i line_end_next;
  bool plain;
};

QUORVANE_KERNEL_INLINE("avx2") bool blank(uint8_t b) { return b == walk::kSpace || b == walk::kTab; }

// Sets the masks of a block from its bytes and those one position on.
QUORVANE_KERNEL_INLINE("avx2") void mark(PlainCheck& block, __m256i next) {
  block.equals = _mm256_cmpeq_epi8(block.bytes, _mm256_set1_epi8('='));
  block.cr_next = _mm256_cmpeq_epi8(next, _mm256_set1_epi8('\r'));
  block.line_end_next = marked_by(kLineEnds, next);
}

// 0xFF at each "=" of a marked block that the walk takes with a choice: one with another "=" in
// the two positions after it, or with a CR after it not before LF, which takes the CR alone and is
// no soft break.
QUORVANE_KERNEL_INLINE("avx2")
__m256i tangled_equals(const PlainCheck& block, __m256i next, __m256i after_next) {
  const __m256i equals_near = _mm256_or_si256(_mm256_cmpeq_epi8(next, _mm256_set1_epi8('=')),
                                              _mm256_cmpeq_epi8(after_next, _mm256_set1_epi8('=')));
  const __m256i lone_cr_next =
      _mm256_andnot_si256(_mm256_cmpeq_epi8(after_next, _mm256_set1_epi8('\n')), block.cr_next);
  return _mm256_and_si256(block.equals, _mm256_or_si256(equals_near, lone_cr_next));
}

// Reads p[0, 34). Two forms, each measured faster for its loop. The count's block does little but
// this check, whose vector steps bound its pace: each load is made once (folded into every compare
// that reads it, the loads would bound it instead), and whether a run of blanks at the block's end
// goes on past it is asked of the two bytes there, with integer steps that are free beside the
// vector ones. The writing loop needs its registers for its own work, and the integer ones most.
template <bool kCounting>
QUORVANE_KERNEL_INLINE("avx2")
PlainCheck check_plain(const uint8_t* p) {
  PlainCheck block;
  block.bytes = load32(p);
  __m256i next = load32(p + 1);
  __m256i after_next = load32(p + 2);
  if constexpr (kCounting) asm("" : "+x"(block.bytes), "+x"(next), "+x"(after_next));
  mark(block, next);
  __m256i blank_ends = block.line_end_next;
  if constexpr (!kCounting) {
    const __m256i last_position = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1);
    blank_ends = _mm256_or_si256(blank_ends, _mm256_and_si256(marked_by(kBlanks, next), last_position));
  }
  const __m256i walked = _mm256_or_si256(tangled_equals(block, next, after_next),
                                         _mm256_and_si256(marked_by(kBlanks, block.bytes), blank_ends));
  block.plain = _mm256_testz_si256(walked, walked) != 0 && !(kCounting && blank(p[31]) && blank(p[32]));
  return block;
}

// How many positions past a plain block at p the digits or soft break of an "=" in it take.
QUORVANE_KERNEL_INLINE("avx2") size_t carried_past(const uint8_t* p) {
  if (p[31] == walk::kEquals) return p[32] == walk::kLF ? 1 : 2;
  return p[30] == walk::kEquals && p[31] != walk::kLF ? 1 : 0;
}

// The positions of a plain block that yield no byte, given its masks and those of the block
// before it carried into this one (0, 1 or 3); sets `carried` to what this block carries on.
QUORVANE_KERNEL_INLINE("avx2")
uint32_t removed_positions(const PlainCheck& block, uint32_t& carried) {
  return ssse3_steps::removed_positions<32>(mask_of(block.equals), mask_of(block.line_end_next),
                                            mask_of(block.cr_next), carried);
}

// ---- Short inputs, taken in windows of 32 positions that may overlap ----

// 32 positions of an input with the bytes one and two positions on, and the last of those; past
// the input's end these are zeros, which no rule acts on.
struct Window {
  __m256i bytes;
  __m256i next;
  __m256i after_next;
  uint8_t past;
};

// The bytes one position on, the first byte of `after` entering at the top.
QUORVANE_KERNEL_INLINE("avx2") __m256i moved_on(__m256i bytes, __m256i after) {
  return _mm256_alignr_epi8(_mm256_permute2x128_si256(bytes, after, 0x21), bytes, 1);
}

QUORVANE_KERNEL_INLINE("avx2") Window window_of(__m256i bytes) {
  const __m256i next = moved_on(bytes, _mm256_setzero_si256());
  return {bytes, next, moved_on(next, _mm256_setzero_si256()), 0};
}

// The window at in[p], more than 32 bytes of in[0, n) on from there.
QUORVANE_KERNEL_INLINE("avx2") Window window_at(const uint8_t* in, size_t n, size_t p) {
  const __m256i next = load32(in + p + 1);
  if (n - p == 33) return {load32(in + p), next, moved_on(next, _mm256_setzero_si256()), 0};
  return {load32(in + p), next, load32(in + p + 2), in[p + 33]};
}

// The window at the start of an input of 16 to 32 bytes, from two 16-byte loads that overlap.
QUORVANE_KERNEL_INLINE("avx2") Window window_of_whole(const uint8_t* in, size_t n) {
  const __m128i high =
      _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + n - 16)),
                       x86::ssse3_steps::load16(escape::ssse3_steps::kShiftWindow + 16 + 32 - n));
  return window_of(_mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))), high, 1));
}

// A window's masks when each of its positions is plain as check_plain has it, the run of blanks at
// its end aside: the short walk checks every position of the input, so that no run goes on unseen.
QUORVANE_KERNEL_INLINE("avx2") PlainCheck check_window(const Window& window) {
  PlainCheck block;
  block.bytes = window.bytes;
  mark(block, window.next);
  const __m256i walked =
      _mm256_or_si256(tangled_equals(block, window.next, window.after_next),
                      _mm256_and_si256(marked_by(kBlanks, window.bytes), block.line_end_next));
  block.plain = _mm256_testz_si256(walked, walked) != 0;
  return block;
}

// The bytes a plain window writes at its positions: each escape's "=" stands for its value. The
// second digits are the first ones moved on, which saves working out the digits twice.
QUORVANE_KERNEL_INLINE("avx2") __m256i written_bytes(const Window& window, const PlainCheck& block) {
  const __m256i first_digits = escape::avx2_steps::hex_values(window.next);
  const __m256i digit_past =
      _mm256_castsi128_si256(_mm_cvtsi32_si128(escape_walk::kHexValues.of[window.past]));
  const __m256i values =
      _mm256_or_si256(_mm256_slli_epi16(first_digits, 4), moved_on(first_digits, digit_past));
  return _mm256_blendv_epi8(block.bytes, values, block.equals);
}

}  // namespace codecs::x86::quoted_printable::avx2_steps

// The quoted-printable encoder's walk of short inputs in 16-byte steps, the last one overlapping
// the others, for the inputs whose encoding reaches no soft break, and the entry points of
// <level>_short.cpp that start with it. Only the kernel files and dispatch.cpp include this.
#pragma once

#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "codecs/quoted_printable_scalar.h"
#include "codecs/quoted_printable_walk.h"
#include "codecs/x86/quoted_printable/ssse3_steps.h"
#include "codecs/x86/ssse3_steps.h"
#include "codecs/x86/target.h"

namespace codecs::x86::quoted_printable {

// The SSSE3 and AVX2 encoders: inputs of kShortFrom to kShortThrough bytes whose encoding holds
// no soft break take the short walk, other inputs below kKernelFrom the scalar walk, the rest the
// level's kernel.
#define QUORVANE_QUOTED_PRINTABLE_SHORT_FIRST(level)      \
  namespace level::short_first {                          \
  uint64_t encoded_size(const uint8_t* in, size_t n);     \
  void encode(const uint8_t* in, size_t n, uint8_t* out); \
  }
QUORVANE_QUOTED_PRINTABLE_SHORT_FIRST(ssse3)
QUORVANE_QUOTED_PRINTABLE_SHORT_FIRST(avx2)
#undef QUORVANE_QUOTED_PRINTABLE_SHORT_FIRST

// The one-pass decoders of short inputs of the SSSE3 and AVX2 levels, as
// codecs::quoted_printable::decode_short: plain inputs are taken whole in windows, the others
// counted and written with the level's kernels; dispatch.cpp runs the chosen level's.
namespace ssse3 {
size_t decode_short(const uint8_t* in, size_t n, uint8_t* out);
}
namespace avx2 {
size_t decode_short(const uint8_t* in, size_t n, uint8_t* out);
}

namespace short_walks {

namespace walk = codecs::quoted_printable::walk;
namespace steps = quoted_printable::ssse3_steps;
namespace scalar = codecs::quoted_printable::scalar;

inline constexpr size_t kShortFrom = 16;
inline constexpr size_t kShortThrough = 64;
// Below this many bytes the scalar walk beats the SSSE3 and AVX2 kernels on escape-dense text
// (measured).
inline constexpr size_t kKernelFrom = 96;
// An encoding has no soft break when every line before its last hard break is at most
// kShortLineLength characters long, and on its last line the last escape ends by that column and
// every unit but the last by kUnitBreakColumn - 1: no escape then starts at kEscapeBreakColumn
// and no unit followed by another ends at kUnitBreakColumn.
inline constexpr size_t kShortLineLength = walk::kEscapeBreakColumn + 2;

// The units of the 16 input bytes at `at`: the bytes, 0xFF where one is written as itself, a CR
// LF pair's bytes included, and where a CR LF pair starts. The byte after the input's end counts
// as a CR, which escapes a space, tab or CR before it as the end does; reads in[at, at + 16) and
// the bytes around it inside in[0, n).
struct ShortStep {
  __m128i bytes;
  __m128i literal;
  __m128i hard_break;
};
QUORVANE_KERNEL_INLINE("ssse3") ShortStep short_step(const uint8_t* in, size_t n, size_t at) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i bytes = x86::ssse3_steps::load16(in + at);
  const __m128i next = at + 16 < n ? x86::ssse3_steps::load16(in + at + 1) : _mm_alignr_epi8(cr, bytes, 1);
  const __m128i before = at > 0 ? x86::ssse3_steps::load16(in + at - 1) : _mm_slli_si128(bytes, 1);
  const __m128i pair_cr = _mm_and_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(next, lf));
  const __m128i pair_lf = _mm_and_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(before, cr));
  return {bytes, _mm_or_si128(steps::literal_bytes(bytes, next), _mm_or_si128(pair_cr, pair_lf)), pair_cr};
}

// The set bits of a step's mask.
QUORVANE_INLINE size_t bit_count16(unsigned mask) {
  mask -= mask >> 1 & 0x5555;
  mask = (mask & 0x3333) + (mask >> 2 & 0x3333);
  mask = (mask + (mask >> 4)) & 0x0F0F;
  return (mask + (mask >> 8)) & 0x1F;
}

// Position of the highest set bit of a nonzero step mask.
QUORVANE_INLINE size_t last_bit(unsigned mask) { return 31 - static_cast<size_t>(__builtin_clz(mask)); }

// The steps over in[0, n), n from kShortFrom through kShortThrough: 16 bytes at a time from the
// start, the last step ending at n. `overlap` is how many of the last step's bytes the steps
// before it took.
struct ShortSteps {
  size_t full;     // the steps before the last
  size_t overlap;  // of the last step
};
QUORVANE_INLINE ShortSteps short_steps(size_t n) {
  const size_t full = (n - 1) / 16;
  return {full, 16 * full - (n - 16)};
}

// The length of the encoding of in[0, n) when it has no soft break, otherwise 0.
QUORVANE_KERNEL_INLINE("ssse3") size_t short_encoded_size(const uint8_t* in, size_t n) {
  const ShortSteps steps = short_steps(n);
  unsigned escapes[kShortThrough / 16];  // the escapes each step adds, by position from its start
  size_t starts[kShortThrough / 16];
  size_t last_line = 0;    // where the last line starts, after the last hard break
  size_t last_escape = n;  // the last escape's position; n when there is none
  size_t escapes_total = 0;
  for (size_t k = 0; k <= steps.full; ++k) {
    const size_t at = k < steps.full ? 16 * k : n - 16;
    const unsigned fresh = k < steps.full ? 0xFFFF : 0xFFFF & ~((1u << steps.overlap) - 1);
    const ShortStep step = short_step(in, n, at);
    starts[k] = at;
    escapes[k] = (x86::ssse3_steps::mask_of(step.literal) ^ 0xFFFF) & fresh;
    if (escapes[k] != 0) last_escape = at + last_bit(escapes[k]);
    escapes_total += bit_count16(escapes[k]);
    const unsigned hard_breaks = x86::ssse3_steps::mask_of(step.hard_break);
    if (hard_breaks != 0) last_line = at + last_bit(hard_breaks) + 2;
    // Before any hard break, an escape ending past kShortLineLength stays on the last line or
    // puts too much before a later hard break: escape-dense text leaves here.
    if (last_line == 0 && last_escape != n && last_escape + 1 + 2 * escapes_total > kShortLineLength)
      return 0;
  }
  size_t escapes_before = 0;  // escapes before the last line, when there is a hard break
  if (last_line > 0) {
    for (size_t k = 0; k <= steps.full; ++k) {
      const size_t before = last_line <= starts[k]        ? 0
                            : last_line - starts[k] >= 16 ? 16
                                                          : last_line - starts[k];
      escapes_before += bit_count16(escapes[k] & ((1u << before) - 1));
    }
  }
  const size_t escapes_after = escapes_total - escapes_before;
  // Lines before the last are at most as long as all of them, their CR LF included.
  if (last_line + 2 * escapes_before > kShortLineLength) return 0;
  const size_t line_length = n - last_line + 2 * escapes_after;
  if (last_escape != n && last_escape >= last_line && line_length - (n - 1 - last_escape) > kShortLineLength)
    return 0;
  const size_t last_unit = last_escape == n - 1 ? 3 : 1;
  if (n > last_line && line_length - last_unit >= walk::kUnitBreakColumn) return 0;
  return n + 2 * escapes_total;
}

// Writes the encoding of in[0, n), which has no soft break, to out[0, kShortWriteRoom): the
// steps' stores pass the encoding's end, and the last step writes its overlap again.
QUORVANE_KERNEL_INLINE("ssse3") void write_short(const uint8_t* in, size_t n, uint8_t* out) {
  const ShortSteps steps = short_steps(n);
  for (size_t k = 0; k < steps.full; ++k) {
    const ShortStep step = short_step(in, n, 16 * k);
    out = steps::write_units(step.bytes, step.literal, out);
  }
  const ShortStep last = short_step(in, n, n - 16);
  const unsigned overlap_escapes =
      (x86::ssse3_steps::mask_of(last.literal) ^ 0xFFFF) & ((1u << steps.overlap) - 1);
  steps::write_units(last.bytes, last.literal, out - steps.overlap - 2 * bit_count16(overlap_escapes));
}

// Room for write_short: every unit escaped, and the last step's store past its end.
inline constexpr size_t kShortWriteRoom = 3 * kShortThrough + escape::ssse3_steps::kExpansionOverrun;

// Copies size bytes, 16 or more, in 16-byte moves, the last one overlapping.
QUORVANE_KERNEL_INLINE("ssse3") void copy_encoding(const uint8_t* from, size_t size, uint8_t* out) {
  for (size_t at = 0; at + 16 < size; at += 16)
    x86::ssse3_steps::store16(out + at, x86::ssse3_steps::load16(from + at));
  x86::ssse3_steps::store16(out + size - 16, x86::ssse3_steps::load16(from + size - 16));
}

// The entry points of <level>_short.cpp, the level's kernels given.
template <uint64_t (*kEncodedSize)(const uint8_t*, size_t)>
QUORVANE_KERNEL_INLINE("ssse3")
uint64_t encoded_size(const uint8_t* in, size_t n) {
  if (n >= kShortFrom && n <= kShortThrough) {
    if (const size_t size = short_encoded_size(in, n)) return size;
  }
  return n < kKernelFrom ? scalar::encoded_size(in, n) : kEncodedSize(in, n);
}
template <void (*kEncode)(const uint8_t*, size_t, uint8_t*)>
QUORVANE_KERNEL_INLINE("ssse3")
void encode(const uint8_t* in, size_t n, uint8_t* out) {
  if (n >= kShortFrom && n <= kShortThrough) {
    if (const size_t size = short_encoded_size(in, n)) {
      uint8_t encoding[kShortWriteRoom];
      write_short(in, n, encoding);
      copy_encoding(encoding, size, out);
      return;
    }
  }
  if (n < kKernelFrom) return scalar::encode(in, n, out);
  kEncode(in, n, out);
}

}  // namespace short_walks
}  // namespace codecs::x86::quoted_printable

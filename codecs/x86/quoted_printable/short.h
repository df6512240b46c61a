// The quoted-printable encoder's walk of short inputs in 16-byte steps, the last one overlapping
// the others: the encoding without soft breaks, and where it could reach one, the lines found from
// the units' columns and cut out of it. Also the entry points of <level>_short.cpp that start with
// it. Only the kernel files, dispatch.cpp and the codec's public functions, which check their
// short writer's limits against it, include this.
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

// The SSSE3 and AVX2 encoders: inputs of kShortFrom to kShortThrough bytes take the short walk,
// shorter ones the scalar walk, longer ones the level's kernel, which beats the scalar walk from
// there (measured).
// encode_short is codecs::quoted_printable::encode_short from kShortFrom through kShortThrough
// bytes: the short walk in one pass into out[0, kShortRoom).
#define QUORVANE_QUOTED_PRINTABLE_SHORT_FIRST(level)              \
  namespace level::short_first {                                  \
  uint64_t encoded_size(const uint8_t* in, size_t n);             \
  void encode(const uint8_t* in, size_t n, uint8_t* out);         \
  size_t encode_short(const uint8_t* in, size_t n, uint8_t* out); \
  }
QUORVANE_QUOTED_PRINTABLE_SHORT_FIRST(ssse3)
QUORVANE_QUOTED_PRINTABLE_SHORT_FIRST(avx2)
#undef QUORVANE_QUOTED_PRINTABLE_SHORT_FIRST

namespace short_walks {

namespace walk = codecs::quoted_printable::walk;
namespace steps = quoted_printable::ssse3_steps;
namespace scalar = codecs::quoted_printable::scalar;

inline constexpr size_t kShortFrom = 16;
inline constexpr size_t kShortThrough = 64;

// The units of the 16 input bytes at `at`: the bytes, 0xFF where one is written as itself, a CR
// LF pair's bytes included, and where a CR LF pair starts. `kFirst` when `at` is 0, `kLast` when
// the step ends at n: the byte after the input's end counts as a CR, which escapes a space, tab or
// CR before it as the end does. Reads in[at, at + 16) and the bytes around it inside in[0, n).
struct ShortStep {
  __m128i bytes;
  __m128i literal;
  __m128i hard_break;
};
template <bool kFirst, bool kLast>
QUORVANE_KERNEL_INLINE("ssse3")
ShortStep short_step(const uint8_t* in, size_t at) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i bytes = x86::ssse3_steps::load16(in + at);
  const __m128i next = kLast ? _mm_alignr_epi8(cr, bytes, 1) : x86::ssse3_steps::load16(in + at + 1);
  const __m128i before = kFirst ? _mm_slli_si128(bytes, 1) : x86::ssse3_steps::load16(in + at - 1);
  const __m128i pair_cr = _mm_and_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(next, lf));
  const __m128i pair_lf = _mm_and_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(before, cr));
  return {bytes, _mm_or_si128(steps::literal_bytes(bytes, next), _mm_or_si128(pair_cr, pair_lf)), pair_cr};
}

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

// The units of in[0, n) laid out by position, 16 to a block, the last block filled from the last
// step (positions from n on are empty: no length, never stopping a line). As in lines.h, every
// unit's column is counted as if the input were one line, which for at most 64 units is also its
// offset in the encoding without soft breaks; a line from unit s then ends at the first unit
// whose start, counted from s, reaches its stop column: a CR LF stops at any column, an escape from
// kEscapeBreakColumn on, any unit from kUnitBreakColumn on.
struct ShortUnits {
  alignas(16) uint8_t start[kShortThrough];
  alignas(16) uint8_t stop_column[kShortThrough];  // start minus the column the unit stops at
  ShortStep steps[kShortThrough / 16];             // the last one as loaded, ending at n
  size_t plain_size;                               // the encoding's length without soft breaks
};

// Lays out block `block` of a step's units, shifted down by `shift` positions; returns the column
// after them in every byte, given the column before them in every byte.
QUORVANE_KERNEL_INLINE("ssse3")
__m128i lay_out_block(const ShortStep& step, size_t shift, __m128i column, ShortUnits& units, size_t block) {
  const __m128i down = x86::ssse3_steps::load16(escape::ssse3_steps::kShiftWindow + 16 + shift);
  // 1 for a literal, 3 for an escape, 0 past the input.
  const __m128i lengths =
      _mm_shuffle_epi8(_mm_add_epi8(_mm_set1_epi8(3), _mm_add_epi8(step.literal, step.literal)), down);
  const __m128i stop_at = _mm_shuffle_epi8(
      _mm_andnot_si128(step.hard_break,
                       _mm_add_epi8(_mm_set1_epi8(walk::kEscapeBreakColumn),
                                    _mm_and_si128(step.literal, _mm_set1_epi8(walk::kUnitBreakColumn -
                                                                              walk::kEscapeBreakColumn)))),
      down);
  const __m128i ends = _mm_add_epi8(steps::prefix_sums(lengths), column);
  const __m128i starts = _mm_sub_epi8(ends, lengths);
  _mm_store_si128(reinterpret_cast<__m128i*>(units.start + 16 * block), starts);
  _mm_store_si128(reinterpret_cast<__m128i*>(units.stop_column + 16 * block), _mm_sub_epi8(starts, stop_at));
  return _mm_shuffle_epi8(ends, _mm_set1_epi8(15));
}

// Twice the escapes of a step past its first `overlap` units, added to `doubled` in byte lanes.
QUORVANE_KERNEL_INLINE("ssse3") __m128i add_escapes(const ShortStep& step, size_t overlap, __m128i doubled) {
  const __m128i fresh = _mm_cmpgt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                       _mm_set1_epi8(static_cast<char>(overlap - 1)));
  const __m128i escaped = _mm_cmpeq_epi8(step.literal, _mm_setzero_si128());
  return _mm_add_epi8(doubled, _mm_and_si128(_mm_and_si128(escaped, fresh), _mm_set1_epi8(2)));
}

// The steps of in[0, n) and the length of their encoding without soft breaks; the columns are
// laid out only when that length could reach a soft break.
QUORVANE_KERNEL_INLINE("ssse3") ShortUnits short_units(const uint8_t* in, size_t n) {
  const ShortSteps steps = short_steps(n);
  ShortUnits units;
  __m128i doubled = _mm_setzero_si128();
  if (steps.full == 0) {
    units.steps[0] = short_step<true, true>(in, 0);
  } else {
    units.steps[0] = short_step<true, false>(in, 0);
    for (size_t k = 1; k < steps.full; ++k) units.steps[k] = short_step<false, false>(in, 16 * k);
    units.steps[steps.full] = short_step<false, true>(in, n - 16);
  }
  for (size_t k = 0; k < steps.full; ++k) doubled = add_escapes(units.steps[k], 0, doubled);
  doubled = add_escapes(units.steps[steps.full], steps.overlap, doubled);
  units.plain_size = n + x86::ssse3_steps::sum_bytes(doubled);
  return units;
}

// An encoding of at most this many characters has no soft break: no escape in it starts at
// kEscapeBreakColumn and no unit ends at kUnitBreakColumn.
inline constexpr size_t kShortLineLength = walk::kEscapeBreakColumn + 2;

// The set bits of a mask.
QUORVANE_KERNEL_INLINE("ssse3") size_t bit_count64(uint64_t mask) {
  return escape::ssse3_steps::bit_count16(static_cast<unsigned>(mask & 0xFFFF)) +
         escape::ssse3_steps::bit_count16(static_cast<unsigned>(mask >> 16 & 0xFFFF)) +
         escape::ssse3_steps::bit_count16(static_cast<unsigned>(mask >> 32 & 0xFFFF)) +
         escape::ssse3_steps::bit_count16(static_cast<unsigned>(mask >> 48));
}

// Whether no line of the encoding, between its CR LFs, is longer than kShortLineLength, which
// leaves it without soft breaks: cheaper to tell from the steps' masks than to lay out the columns
// when an input has few hard lines.
QUORVANE_KERNEL_INLINE("ssse3") bool hard_lines_fit(const ShortUnits& units, size_t n) {
  const ShortSteps steps = short_steps(n);
  uint64_t hard_breaks = 0;
  for (size_t k = 0; k <= steps.full; ++k)
    hard_breaks |= uint64_t{x86::ssse3_steps::mask_of(units.steps[k].hard_break)}
                   << (k < steps.full ? 16 * k : n - 16);
  // One line, already known to be too long: escape-dense text leaves here.
  if (hard_breaks == 0) return false;
  uint64_t escapes = 0;
  for (size_t k = 0; k <= steps.full; ++k)
    escapes |= uint64_t{x86::ssse3_steps::mask_of(units.steps[k].literal) ^ 0xFFFFu}
               << (k < steps.full ? 16 * k : n - 16);
  size_t line = 0;
  size_t escapes_before = 0;  // before the line
  for (; hard_breaks != 0; hard_breaks &= hard_breaks - 1) {
    const size_t hard_break = static_cast<size_t>(__builtin_ctzll(hard_breaks));
    const size_t escapes_through = bit_count64(escapes & ((uint64_t{1} << hard_break) - 1));
    if (hard_break - line + 2 * (escapes_through - escapes_before) > kShortLineLength) return false;
    line = hard_break + 2;
    escapes_before = escapes_through;
  }
  return n - line + (units.plain_size - n) - 2 * escapes_before <= kShortLineLength;
}

// Lays out the columns of the units from their steps.
QUORVANE_KERNEL_INLINE("ssse3") void lay_out(ShortUnits& units, size_t n) {
  const ShortSteps steps = short_steps(n);
  __m128i column = _mm_setzero_si128();
  for (size_t k = 0; k < steps.full; ++k) column = lay_out_block(units.steps[k], 0, column, units, k);
  column = lay_out_block(units.steps[steps.full], steps.overlap, column, units, steps.full);
  // The blocks past the input are empty too, so that every line looks at all four.
  for (size_t k = steps.full + 1; k < kShortThrough / 16; ++k) {
    _mm_store_si128(reinterpret_cast<__m128i*>(units.start + 16 * k), column);
    _mm_store_si128(reinterpret_cast<__m128i*>(units.stop_column + 16 * k), column);
  }
}

// A line of the encoding: the units from `first` up to `end`, then a soft break, a hard one
// (taking the CR LF at `end`) or, on the last line, the input's end.
struct ShortLine {
  size_t end;
  bool soft_break;
  bool last;
};
// Bit j where unit 16 * block + j has reached its stop column, its start counted from `origin`.
QUORVANE_KERNEL_INLINE("ssse3")
uint32_t stopped_units(const ShortUnits& units, size_t block, __m128i origin) {
  const __m128i stop_column =
      _mm_load_si128(reinterpret_cast<const __m128i*>(units.stop_column + 16 * block));
  return ~x86::ssse3_steps::mask_of(_mm_sub_epi8(stop_column, origin)) & 0xFFFFu;
}

QUORVANE_KERNEL_INLINE("ssse3") ShortLine short_line(const ShortUnits& units, size_t n, size_t first) {
  const __m128i origin = _mm_set1_epi8(static_cast<char>(units.start[first]));
  // Before its stop a unit's column is below the stop column by at most 75: the sign bit is set.
  uint32_t stop_words[2];
  for (size_t word = 0; word < 2; ++word) {
    stop_words[word] = stopped_units(units, 2 * word, origin) | stopped_units(units, 2 * word + 1, origin)
                                                                    << 16;
  }
  uint64_t stops = uint64_t{stop_words[1]} << 32 | stop_words[0];
  // Units before the line may look stopped; those from n on are not there.
  const uint64_t here = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
  stops &= here & ~((uint64_t{1} << first) - 1);
  if (stops == 0) return {n, false, true};
  const size_t end = static_cast<size_t>(__builtin_ctzll(stops));
  const unsigned columns = static_cast<uint8_t>(units.start[end] - units.start[first]);
  // A full line gets its soft break even when a CR LF follows.
  const bool hard = units.start[end] == units.stop_column[end] && columns < unsigned{walk::kUnitBreakColumn};
  return {end, !hard, !hard ? false : end + 2 == n};
}

// The length of the encoding of in[0, n), the units laid out.
QUORVANE_KERNEL_INLINE("ssse3") size_t short_encoded_size(const ShortUnits& units, size_t n) {
  size_t size = units.plain_size;
  for (size_t first = 0;;) {
    const ShortLine line = short_line(units, n, first);
    if (line.last) break;
    if (line.soft_break) {
      size += 3;
      first = line.end;
    } else {
      first = line.end + 2;
    }
  }
  return size;
}

// Room for the encoding without soft breaks: every unit escaped, and the last step's store or a
// line's last 16-byte move past its end.
inline constexpr size_t kShortPlainRoom = 3 * kShortThrough + 16;
static_assert(escape::ssse3_steps::kExpansionOverrun <= 16);
// Room for the encoding: a soft break at most every 24 units, and the last 16-byte move past it.
inline constexpr size_t kShortWriteRoom = 3 * kShortThrough + 3 * (kShortThrough / 24 + 1) + 16;

// Copies size bytes, 16 or more, in 16-byte moves, the last one overlapping.
QUORVANE_KERNEL_INLINE("ssse3") void copy_encoding(const uint8_t* from, size_t size, uint8_t* out) {
  for (size_t at = 0; at + 16 < size; at += 16)
    x86::ssse3_steps::store16(out + at, x86::ssse3_steps::load16(from + at));
  x86::ssse3_steps::store16(out + size - 16, x86::ssse3_steps::load16(from + size - 16));
}

// Writes the encoding of in[0, n) without soft breaks to plain[0, kShortPlainRoom), the last step
// over its overlap again.
QUORVANE_KERNEL_INLINE("ssse3") void write_plain(const ShortUnits& units, size_t n, uint8_t* plain) {
  const ShortSteps steps = short_steps(n);
  for (size_t k = 0; k < steps.full; ++k)
    plain = steps::write_units(units.steps[k].bytes, units.steps[k].literal, plain);
  const ShortStep& last = units.steps[steps.full];
  const unsigned overlap_escapes =
      (x86::ssse3_steps::mask_of(last.literal) ^ 0xFFFF) & ((1u << steps.overlap) - 1);
  steps::write_units(last.bytes, last.literal,
                     plain - steps.overlap - 2 * escape::ssse3_steps::bit_count16(overlap_escapes));
}

// Writes the lines of the encoding from its plain form, the units laid out, with the soft breaks
// between them, in 16-byte moves past their ends; returns the encoding's length.
QUORVANE_KERNEL_INLINE("ssse3")
size_t write_lines(const ShortUnits& units, size_t n, const uint8_t* plain, uint8_t* out) {
  uint8_t* line_out = out;
  for (size_t first = 0;;) {
    const ShortLine line = short_line(units, n, first);
    const size_t from = units.start[first];
    const size_t line_end = line.last ? units.plain_size : units.start[line.end] + (line.soft_break ? 0 : 2);
    for (size_t at = from; at < line_end; at += 16)
      x86::ssse3_steps::store16(line_out + (at - from), x86::ssse3_steps::load16(plain + at));
    line_out += line_end - from;
    if (line.last) break;
    if (line.soft_break) {
      const uint32_t soft_break = walk::kEquals | uint32_t{walk::kCR} << 8 | uint32_t{walk::kLF} << 16;
      __builtin_memcpy(line_out, &soft_break, 4);
      line_out += 3;
      first = line.end;
    } else {
      first = line.end + 2;
    }
  }
  return static_cast<size_t>(line_out - out);
}

// Room for what write_to_room stores: the plain form written in place, or the lines.
inline constexpr size_t kShortRoom = kShortWriteRoom;
static_assert(kShortRoom >= kShortPlainRoom);

// Writes the encoding of in[0, n) to out[0, kShortRoom), which it may use past the encoding, and
// returns its length. Without soft breaks that is the plain form, written in place.
QUORVANE_KERNEL_INLINE("ssse3") size_t write_to_room(ShortUnits& units, size_t n, uint8_t* out) {
  if (units.plain_size <= kShortLineLength || hard_lines_fit(units, n)) {
    write_plain(units, n, out);
    return units.plain_size;
  }
  uint8_t plain[kShortPlainRoom];
  write_plain(units, n, plain);
  lay_out(units, n);
  return write_lines(units, n, plain, out);
}

// Writes the encoding of in[0, n) to out, which holds exactly its length.
QUORVANE_KERNEL_INLINE("ssse3") void write_short(ShortUnits& units, size_t n, uint8_t* out) {
  uint8_t room[kShortRoom];
  copy_encoding(room, write_to_room(units, n, room), out);
}

// The entry points of <level>_short.cpp, the level's kernels given.
template <uint64_t (*kEncodedSize)(const uint8_t*, size_t)>
QUORVANE_KERNEL_INLINE("ssse3")
uint64_t encoded_size(const uint8_t* in, size_t n) {
  if (n >= kShortFrom && n <= kShortThrough) {
    ShortUnits units = short_units(in, n);
    if (units.plain_size <= kShortLineLength || hard_lines_fit(units, n)) return units.plain_size;
    lay_out(units, n);
    return short_encoded_size(units, n);
  }
  return n < kShortFrom ? scalar::encoded_size(in, n) : kEncodedSize(in, n);
}
template <void (*kEncode)(const uint8_t*, size_t, uint8_t*)>
QUORVANE_KERNEL_INLINE("ssse3")
void encode(const uint8_t* in, size_t n, uint8_t* out) {
  if (n >= kShortFrom && n <= kShortThrough) {
    ShortUnits units = short_units(in, n);
    return write_short(units, n, out);
  }
  if (n < kShortFrom) return scalar::encode(in, n, out);
  kEncode(in, n, out);
}
QUORVANE_KERNEL_INLINE("ssse3") size_t encode_short(const uint8_t* in, size_t n, uint8_t* out) {
  ShortUnits units = short_units(in, n);
  return write_to_room(units, n, out);
}

}  // namespace short_walks
}  // namespace codecs::x86::quoted_printable

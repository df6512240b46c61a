// The quoted-printable steps of 16 bytes, the whole of the SSSE3 kernels and the tail of the AVX2
// and AVX-512 ones. A kernel classifies a chunk of 16 or 32 bytes into bit masks; these take as
// much of the chunk as the masks settle in one go (the encoder: the units that fit on the line; the
// decoder: a plain run, or a chunk of escapes) and hand the byte where that ends to the scalar unit
// rules, which carry the column and the pending whitespace. Only the kernel files include this.
#pragma once
#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/escape_walk.h"
#include "codecs/quoted_printable_walk.h"
#include "codecs/x86/escape/ssse3_steps.h"
#include "codecs/x86/ssse3_steps.h"
#include "codecs/x86/target.h"

namespace codecs::x86::quoted_printable::ssse3_steps {

namespace walk = codecs::quoted_printable::walk;
using x86::ssse3_steps::either;
using x86::ssse3_steps::load16;
using x86::ssse3_steps::mask_of;

// Compiled for SSSE3, the lowest of the levels that call them, so that every level can inline them.

// Index of the lowest set bit of a mask of `width` bits, `width` when none is set.
QUORVANE_KERNEL_INLINE("ssse3") unsigned lowest_bit(uint32_t mask, unsigned width) {
  return mask != 0 ? static_cast<unsigned>(__builtin_ctz(mask)) : width;
}

// Encoder: how many of the `width` units at in[i] go onto the current line as they are, from
// what a kernel found if all of them did: bit j of `hard_breaks` marks a CR LF, of
// `late_escapes` an escape that would start at column 68 or later, of `full_lines` a unit that
// would end at column 75 or later.
struct LineRun {
  unsigned units;
  bool ends_line;  // a soft break follows; otherwise the unit after them, if any, is a CR LF
};
QUORVANE_KERNEL_INLINE("ssse3")
LineRun line_run(uint32_t hard_breaks, uint32_t late_escapes, uint32_t full_lines, unsigned width) {
  const unsigned hard_break = lowest_bit(hard_breaks, width);
  const unsigned late_escape = lowest_bit(late_escapes, width);
  const unsigned after_full_line = lowest_bit(full_lines, width) + 1;
  // A CR LF is copied with no break before it, unless the line is already full.
  if (hard_break <= late_escape && hard_break < after_full_line) return {hard_break, false};
  return {late_escape < after_full_line ? late_escape : after_full_line, true};
}

// Takes a line run whose output a writing kernel has already stored; ends[j] is the column after
// unit j. The kernel leaves input after the chunk, so a full line always has a soft break after
// it.
template <class Sink>
QUORVANE_KERNEL_INLINE("ssse3")
void take_line_run(LineRun run, const uint8_t* ends, unsigned width, const uint8_t* in, size_t n, size_t& i,
                   int& column, Sink& sink) {
  if (run.units > 0) {
    sink.skip(static_cast<unsigned>(ends[run.units - 1] - column));
    column = ends[run.units - 1];
    i += run.units;
  }
  if (run.ends_line) {
    walk::soft_break(sink);
    column = 0;
  } else if (run.units < width) {
    walk::encode_unit(in, n, i, column, sink);
  }
}

// Encoder, for a chunk of `width` literals that a writing kernel has already stored: the line
// takes as many as fit, then a soft break if it is full.
template <class Sink>
QUORVANE_KERNEL_INLINE("ssse3")
void take_literals(unsigned width, size_t& i, int& column, Sink& sink) {
  const unsigned room = static_cast<unsigned>(walk::kUnitBreakColumn - column);
  if (room > width) {
    sink.skip(width);
    i += width;
    column += static_cast<int>(width);
    return;
  }
  sink.skip(room);
  i += room;
  walk::soft_break(sink);
  column = 0;
}

// Copies len bytes without touching a byte outside either range: a decoder's output has no
// room to spare past its count.
QUORVANE_KERNEL_INLINE("ssse3") void copy_exact(uint8_t* out, const uint8_t* from, size_t len) {
  if (len >= 16) {
    for (size_t k = 0; k + 16 < len; k += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + len - 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + len - 16)));
  } else if (len >= 8) {
    uint64_t head, tail;
    memcpy(&head, from, 8);
    memcpy(&tail, from + len - 8, 8);
    memcpy(out, &head, 8);
    memcpy(out + len - 8, &tail, 8);
  } else if (len >= 4) {
    uint32_t head, tail;
    memcpy(&head, from, 4);
    memcpy(&tail, from + len - 4, 4);
    memcpy(out, &head, 4);
    memcpy(out + len - 4, &tail, 4);
  } else if (len > 0) {
    out[0] = from[0];
    out[len / 2] = from[len / 2];
    out[len - 1] = from[len - 1];
  }
}

// The bytes the decoder's rules act on, besides spaces and tabs.
QUORVANE_KERNEL_INLINE("ssse3") bool is_rule_byte(uint8_t b) {
  return b == '=' || b == walk::kCR || b == walk::kLF;
}

// Decoder: bit j of `rule_bytes` marks "=", CR or LF at in[i + j], bit j of `spaces` a space or
// tab. Everything before the first rule byte is copied, the pending whitespace before it too,
// except the spaces and tabs at the end of it, which stay pending; the rule byte goes through
// the unit rules.
template <class Sink>
QUORVANE_KERNEL_INLINE("ssse3")
void take_plain_run(uint32_t rule_bytes, uint32_t spaces, unsigned width, const uint8_t* in, size_t n,
                    size_t& i, size_t& run_start, Sink& sink) {
  const unsigned plain = lowest_bit(rule_bytes, width);
  const uint32_t before_rule = plain == 32 ? 0xFFFFFFFFu : (1u << plain) - 1;
  const uint32_t kept = ~spaces & before_rule;
  if (kept != 0) {
    const size_t end = i + 32 - static_cast<unsigned>(__builtin_clz(kept));
    if constexpr (Sink::kWrites) copy_exact(sink.out, in + run_start, end - run_start);
    sink.skip(end - run_start);
    run_start = end;
  }
  i += plain;
  if (plain == width) return;
  // Rule bytes come in runs (CR LF, "=XX=XX"): the rules take them without a new chunk each.
  do {
    walk::decode_unit(in, n, i, run_start, sink);
  } while (i < n && is_rule_byte(in[i]));
}

// ---- 16-byte steps, the whole of the SSSE3 kernels and the tail of the others ----

// 0xFF where a byte is written as itself: printable ASCII but "=" and ".", and a space or tab
// that `next` (the bytes one further on) shows is not followed by CR or LF.
QUORVANE_KERNEL_INLINE("ssse3") __m128i literal_bytes(__m128i bytes, __m128i next) {
  const __m128i printable =
      _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(' ')), _mm_cmpgt_epi8(_mm_set1_epi8(127), bytes));
  const __m128i literal = _mm_andnot_si128(either(bytes, '=', '.'), printable);
  return _mm_or_si128(literal, _mm_andnot_si128(either(next, '\r', '\n'), either(bytes, ' ', '\t')));
}

// 0xFF where a column (unsigned) is at least `limit`.
QUORVANE_KERNEL_INLINE("ssse3") __m128i at_least(__m128i columns, int limit) {
  return _mm_cmpeq_epi8(_mm_max_epu8(columns, _mm_set1_epi8(static_cast<char>(limit))), columns);
}

QUORVANE_KERNEL_INLINE("ssse3") __m128i prefix_sums(__m128i v) {
  v = _mm_add_epi8(v, _mm_slli_si128(v, 1));
  v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
  v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
  return _mm_add_epi8(v, _mm_slli_si128(v, 8));
}

// Writes 16 units, the literals as themselves and the rest as escapes; returns the end of their
// output. Stores may reach escape::ssse3_steps::kExpansionOverrun bytes past it.
QUORVANE_KERNEL_INLINE("ssse3") uint8_t* write_units(__m128i bytes, __m128i literal, uint8_t* out) {
  if (mask_of(literal) == 0xFFFF) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    return out + 16;
  }
  const __m128i escaped = _mm_cmpeq_epi8(literal, _mm_setzero_si128());
  return escape::ssse3_steps::expand_escapes(bytes, escape::ssse3_steps::nibbles(bytes), escaped, '=', out);
}

// An escape's expansion writes up to 3 bytes per unit and a group's store runs past that; every
// input byte yields at least one output byte, so while this much input remains a chunk's
// stores stay inside the output (and the byte after the chunk can be read).
constexpr size_t kEncodeChunkInput16 = 16 * 3 + escape::ssse3_steps::kExpansionOverrun + 1;

// One 16-byte step of the encoder at in[i], with kEncodeChunkInput16 input bytes left.
template <class Sink>
QUORVANE_KERNEL_INLINE("ssse3")
void encode_step16(const uint8_t* in, size_t n, size_t& i, int& column, Sink& sink) {
  const __m128i bytes = load16(in + i);
  const __m128i next = load16(in + i + 1);
  const __m128i literal = literal_bytes(bytes, next);
  if (mask_of(literal) == 0xFFFF) {
    if constexpr (Sink::kWrites) _mm_storeu_si128(reinterpret_cast<__m128i*>(sink.out), bytes);
    take_literals(16, i, column, sink);
    return;
  }
  // 1 for a literal, 3 for an escape.
  const __m128i lengths = _mm_add_epi8(_mm_set1_epi8(3), _mm_add_epi8(literal, literal));
  const __m128i ends = _mm_add_epi8(prefix_sums(lengths), _mm_set1_epi8(static_cast<char>(column)));
  const __m128i starts = _mm_sub_epi8(ends, lengths);
  const __m128i hard_breaks =
      _mm_and_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(next, _mm_set1_epi8('\n')));
  alignas(16) uint8_t end_columns[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(end_columns), ends);
  const LineRun run = line_run(mask_of(hard_breaks),
                               mask_of(_mm_andnot_si128(literal, at_least(starts, walk::kEscapeBreakColumn))),
                               mask_of(at_least(ends, walk::kUnitBreakColumn)), 16);
  if constexpr (Sink::kWrites) {
    if (run.units > 0) write_units(bytes, literal, sink.out);
  }
  take_line_run(run, end_columns, 16, in, n, i, column, sink);
}

// Decoder: a chunk at in[i] with no pending whitespace before it, no CR or LF in it and an "="
// is decoded whole when no "=" of it is followed by a line end (a soft break): every byte but
// the escapes' digits is written, each escape as its byte, except the spaces and tabs at its end,
// which stay pending. Returns false, having done nothing, when the chunk is not so. Reads
// in[i, i + 18).
template <class Sink>
QUORVANE_KERNEL_INLINE("ssse3")
bool take_escape_chunk(const uint8_t* in, unsigned equals, unsigned spaces, size_t& i, size_t& run_start,
                       Sink& sink) {
  const escape::ssse3_steps::ChunkWalk walk = escape::ssse3_steps::walk_chunk(equals, 0);
  // The first digit of every other escape lies inside the chunk.
  if ((walk.escape_starts & 0x8000) != 0 && (in[i + 16] == walk::kCR || in[i + 16] == walk::kLF)) {
    return false;
  }
  // Not empty: the first "=" starts an escape.
  const unsigned non_spaces = walk.kept & ~spaces;
  const unsigned written = walk.kept & ((2u << (31 - __builtin_clz(non_spaces))) - 1);
  const unsigned trailing_spaces = walk.kept & ~written;
  const unsigned count = escape::ssse3_steps::bit_count16(written);
  if constexpr (Sink::kWrites) {
    const __m128i bytes = escape::ssse3_steps::with_escape_values(in + i, walk.escape_starts);
    escape::ssse3_steps::store_exact(escape::ssse3_steps::pack_kept16(bytes, written), count, sink.out);
  }
  sink.skip(count);
  run_start =
      trailing_spaces != 0 ? i + static_cast<unsigned>(__builtin_ctz(trailing_spaces)) : i + 16 + walk.carry;
  i += 16 + walk.carry;
  return true;
}

// One 16-byte step of the decoder. An escape at the end of a chunk may take i up to two bytes
// past the input.
template <class Sink>
QUORVANE_KERNEL_INLINE("ssse3")
void decode_step16(const uint8_t* in, size_t n, size_t& i, size_t& run_start, Sink& sink) {
  const __m128i bytes = load16(in + i);
  const unsigned line_ends = mask_of(either(bytes, '\r', '\n'));
  const unsigned equals = mask_of(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('=')));
  const unsigned spaces = mask_of(either(bytes, ' ', '\t'));
  if (line_ends == 0 && equals != 0 && run_start == i && i + 18 <= n &&
      take_escape_chunk(in, equals, spaces, i, run_start, sink)) {
    return;
  }
  take_plain_run(line_ends | equals, spaces, 16, in, n, i, run_start, sink);
}

// ---- Short inputs, taken whole in windows that may overlap ----

// The decoders of the SSSE3 and AVX2 levels take inputs of 16 bytes up to this long whole, in
// windows of 16 or 32 positions, the last one ending at the input's end, when every position is
// plain (avx2_steps::check_plain tells the rules, but that of a run at a window's end: each
// position of the input is checked, so no run goes on unseen); the others go the long way, the
// scalar walk below kKernelFrom bytes, where it is faster than the 16-byte steps (measured).
inline constexpr size_t kShortThrough = 256;
inline constexpr size_t kKernelFrom = 32;

// The end of a short input for its windows: the spaces and tabs the walk drops at the end are
// taken off, or 0 when less than 16 bytes are left. An "=" that the end cuts short reads zeros
// past it, whose digit value is 0 as that of the positions past the end, and as that of the
// blanks taken off.
QUORVANE_KERNEL_INLINE("ssse3") size_t short_end(const uint8_t* in, size_t n) {
  while (n > 0 && (in[n - 1] == walk::kSpace || in[n - 1] == walk::kTab)) --n;
  return n >= 16 ? n : 0;
}

// The positions of a plain window of `kWidth` that yield no byte, from its masks of "=", of a CR
// or LF one position on and of a CR one position on (`kWidth` bits each), and the positions the
// window before it carried into this one (bit 0 and 1); sets `carried` to what this window carries on. "=" LF
// takes one position after it; an escape and "=" CR LF two.
template <unsigned kWidth>
QUORVANE_KERNEL_INLINE("ssse3")
uint32_t removed_positions(uint32_t equals, uint32_t line_end_next, uint32_t cr_next, uint32_t& carried) {
  const uint32_t soft_breaks = equals & line_end_next;
  const uint32_t taking_two = equals & ~(line_end_next & ~cr_next);
  const uint32_t removed = carried | soft_breaks | equals << 1 | taking_two << 2;
  carried = equals >> (kWidth - 1) | taking_two >> (kWidth - 2);
  return removed;
}

// 16 positions of an input with the bytes one and two positions on, and the last of those; past
// the input's end these are zeros, which no rule acts on.
struct Window16 {
  __m128i bytes;
  __m128i next;
  __m128i after_next;
  uint8_t past;
};

QUORVANE_KERNEL_INLINE("ssse3") Window16 window16_of(__m128i bytes) {
  const __m128i next = _mm_srli_si128(bytes, 1);
  return {bytes, next, _mm_srli_si128(next, 1), 0};
}

// The window at in[p], more than 16 bytes of in[0, n) on from there.
QUORVANE_KERNEL_INLINE("ssse3") Window16 window16_at(const uint8_t* in, size_t n, size_t p) {
  const __m128i next = load16(in + p + 1);
  if (n - p == 17) return {load16(in + p), next, _mm_srli_si128(next, 1), 0};
  return {load16(in + p), next, load16(in + p + 2), in[p + 17]};
}

// A window's masks, and whether each of its positions is plain.
struct PlainWindow16 {
  __m128i equals;
  unsigned equals_mask;
  unsigned line_end_next;
  unsigned cr_next;
  bool plain;
};
QUORVANE_KERNEL_INLINE("ssse3") PlainWindow16 check_window16(const Window16& window) {
  const __m128i equals = _mm_cmpeq_epi8(window.bytes, _mm_set1_epi8('='));
  const __m128i cr_next = _mm_cmpeq_epi8(window.next, _mm_set1_epi8('\r'));
  const __m128i line_end_next = _mm_or_si128(cr_next, _mm_cmpeq_epi8(window.next, _mm_set1_epi8('\n')));
  const __m128i equals_near = _mm_or_si128(_mm_cmpeq_epi8(window.next, _mm_set1_epi8('=')),
                                           _mm_cmpeq_epi8(window.after_next, _mm_set1_epi8('=')));
  // "=" CR not before LF takes the CR alone, which is no soft break: left to the walk.
  const __m128i lone_cr_next =
      _mm_andnot_si128(_mm_cmpeq_epi8(window.after_next, _mm_set1_epi8('\n')), cr_next);
  const __m128i walked = _mm_or_si128(_mm_and_si128(equals, _mm_or_si128(equals_near, lone_cr_next)),
                                      _mm_and_si128(either(window.bytes, ' ', '\t'), line_end_next));
  return {equals, mask_of(equals), mask_of(line_end_next), mask_of(cr_next), mask_of(walked) == 0};
}

// Stores the bytes a plain window writes at its kept positions, each escape's "=" as its value,
// packed to the front; the stores reach 16 bytes past `out`. Returns the end of what it wrote.
QUORVANE_KERNEL_INLINE("ssse3")
uint8_t* write_window16(const Window16& window, const PlainWindow16& block, unsigned kept, uint8_t* out) {
  // The second digits are the first ones moved on, which saves working out the digits twice.
  const __m128i first_digits = escape::ssse3_steps::hex_values(window.next);
  const __m128i second_digits =
      _mm_alignr_epi8(_mm_cvtsi32_si128(escape_walk::kHexValues.of[window.past]), first_digits, 1);
  const __m128i values = _mm_or_si128(_mm_slli_epi16(first_digits, 4), second_digits);
  const __m128i bytes =
      _mm_or_si128(_mm_and_si128(block.equals, values), _mm_andnot_si128(block.equals, window.bytes));
  const unsigned low_count = escape::ssse3_steps::kBitCounts.of[kept & 0xFF];
  escape::ssse3_steps::pack_kept(bytes, kept & 0xFF, out);
  escape::ssse3_steps::pack_kept(_mm_srli_si128(bytes, 8), kept >> 8, out + low_count);
  return out + low_count + escape::ssse3_steps::kBitCounts.of[kept >> 8];
}

// Hands `take` each window of in[0, n) with its masks and its kept positions that no window
// before it had, and says whether every one was plain; stops at the first that is not. n is from
// 16 to kShortThrough, and short_end(in, n) == n.
template <class Take>
QUORVANE_KERNEL_INLINE("ssse3")
bool take_windows16(const uint8_t* in, size_t n, Take& take) {
  uint32_t carried = 0;
  size_t p = 0;
  for (; n - p > 16; p += 16) {
    const Window16 window = window16_at(in, n, p);
    const PlainWindow16 block = check_window16(window);
    if (!block.plain) return false;
    take(window, block,
         ~removed_positions<16>(block.equals_mask, block.line_end_next, block.cr_next, carried) & 0xFFFF);
  }
  // The last window ends at the input's end, overlapping the one before by `seen` positions.
  const unsigned seen = static_cast<unsigned>(p - (n - 16));
  const Window16 window = window16_of(load16(in + n - 16));
  const PlainWindow16 block = check_window16(window);
  if (!block.plain) return false;
  carried <<= seen;
  take(window, block,
       ~removed_positions<16>(block.equals_mask, block.line_end_next, block.cr_next, carried) &
           (0xFFFFu << seen) & 0xFFFF);
  return true;
}

}  // namespace codecs::x86::quoted_printable::ssse3_steps

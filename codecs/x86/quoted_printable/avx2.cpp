// Quoted-printable kernels for AVX2: 32 bytes per step, then the 16-byte steps of the SSSE3
// level for what is left.
#include <immintrin.h>

#include <cstring>

#include "codecs/quoted_printable_walk.h"
#include "codecs/x86/escape/decode_steps.h"
#include "codecs/x86/escape/avx2_decode_steps.h"
#include "codecs/x86/target.h"
#include "codecs/x86/quoted_printable/kernels.h"
#include "codecs/x86/quoted_printable/loops.h"
#include "codecs/x86/quoted_printable/steps.h"

namespace codecs::x86::avx2 {
namespace {

namespace walk = quoted_printable::walk;
namespace steps = quoted_printable_steps;
namespace loops = quoted_printable_loops;
namespace walk32 = escape_avx2_decode_steps;

QUORVANE_KERNEL_INLINE("avx2") __m256i load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

QUORVANE_KERNEL_INLINE("avx2") __m256i either(__m256i bytes, char a, char b) {
  return _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(a)),
                         _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(b)));
}

// As steps::literal_bytes.
QUORVANE_KERNEL_INLINE("avx2") __m256i literal_bytes(__m256i bytes, __m256i next) {
  const __m256i printable = _mm256_and_si256(_mm256_cmpgt_epi8(bytes, _mm256_set1_epi8(' ')),
                                             _mm256_cmpgt_epi8(_mm256_set1_epi8(127), bytes));
  const __m256i literal = _mm256_andnot_si256(either(bytes, '=', '.'), printable);
  return _mm256_or_si256(literal, _mm256_andnot_si256(either(next, '\r', '\n'), either(bytes, ' ', '\t')));
}

// Sums within each 16-byte lane, then the low lane's total added to the high lane.
QUORVANE_KERNEL_INLINE("avx2") __m256i prefix_sums(__m256i v) {
  v = _mm256_add_epi8(v, _mm256_slli_si256(v, 1));
  v = _mm256_add_epi8(v, _mm256_slli_si256(v, 2));
  v = _mm256_add_epi8(v, _mm256_slli_si256(v, 4));
  v = _mm256_add_epi8(v, _mm256_slli_si256(v, 8));
  const __m256i low_lane_up = _mm256_permute2x128_si256(v, v, 0x08);
  return _mm256_add_epi8(v, _mm256_shuffle_epi8(low_lane_up, _mm256_set1_epi8(15)));
}

QUORVANE_KERNEL_INLINE("avx2") uint32_t mask_of(__m256i v) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(v));
}

// The byte at position 31 of v in all 32.
QUORVANE_KERNEL_INLINE("avx2") __m256i last_byte_everywhere(__m256i v) {
  return _mm256_shuffle_epi8(_mm256_permute2x128_si256(v, v, 0x11), _mm256_set1_epi8(15));
}

// The encoder finds its lines from the stretch columns of steps.h, classified 32 units at a time.
constexpr unsigned kStretchBlocks = steps::kStretchUnits / 32;
using steps::StretchColumns;

// Classifies the 32 units at p, the stretch's columns reaching `column_before` (in every byte)
// before them; returns the column after them. Reads p[0, 33).
template <bool kLiterals>
QUORVANE_KERNEL_INLINE("avx2")
__m256i classify_block(const uint8_t* p, __m256i column_before, StretchColumns& columns, unsigned block) {
  const __m256i chunk = load32(p);
  const __m256i next = load32(p + 1);
  const __m256i literal = literal_bytes(chunk, next);
  const __m256i hard = _mm256_and_si256(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8('\r')),
                                        _mm256_cmpeq_epi8(next, _mm256_set1_epi8('\n')));
  // 1 for a literal, 3 for an escape; a CR LF ends its line, so its length never counts.
  const __m256i lengths = _mm256_add_epi8(_mm256_set1_epi8(3), _mm256_add_epi8(literal, literal));
  const __m256i ends = _mm256_add_epi8(prefix_sums(lengths), column_before);
  const __m256i starts = _mm256_sub_epi8(ends, lengths);
  const __m256i stop_at = _mm256_andnot_si256(
      hard, _mm256_add_epi8(_mm256_set1_epi8(walk::kEscapeBreakColumn),
                            _mm256_and_si256(literal, _mm256_set1_epi8(walk::kUnitBreakColumn -
                                                                       walk::kEscapeBreakColumn))));
  _mm256_store_si256(reinterpret_cast<__m256i*>(columns.start + 32 * block), starts);
  _mm256_store_si256(reinterpret_cast<__m256i*>(columns.stop_column + 32 * block),
                     _mm256_sub_epi8(starts, stop_at));
  if (kLiterals) _mm256_store_si256(reinterpret_cast<__m256i*>(columns.literal + 32 * block), literal);
  return last_byte_everywhere(ends);
}

// Classifies the next three blocks of the stretch, or what is left of it. Three blocks per line,
// more than a line takes: the classifying does not wait for the lines and overlaps them, which
// wait on one another.
template <bool kLiterals>
QUORVANE_KERNEL_INLINE("avx2")
void classify_ahead(const uint8_t* stretch, unsigned blocks, unsigned& classified, __m256i& column,
                    StretchColumns& columns) {
#pragma GCC unroll 3
  for (int k = 0; k < 3; ++k) {
    if (classified < blocks) {
      column = classify_block<kLiterals>(stretch + 32 * classified, column, columns, classified);
      ++classified;
    }
  }
}

// The line from unit `at` of the classified stretch, which holds kLineLookahead units from there.
QUORVANE_KERNEL_INLINE("avx2") steps::Line find_line(const StretchColumns& columns, unsigned at) {
  const __m256i origin = _mm256_set1_epi8(static_cast<char>(columns.start[at]));
  // Before its stop a unit's column is below the stop column by at most 75: the sign bit is set.
  uint32_t stops[3];
#pragma GCC unroll 3
  for (int k = 0; k < 3; ++k) {
    stops[k] = ~mask_of(_mm256_sub_epi8(load32(columns.stop_column + at + 32 * k), origin));
  }
  return steps::line_from_stops(columns, at, stops);
}

// Copies len bytes in 32-byte moves; the last one may store up to 31 bytes past the end.
QUORVANE_KERNEL_INLINE("avx2") void copy_literals(const uint8_t* from, unsigned len, uint8_t* out) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), load32(from));
  for (unsigned k = 32; k < len; k += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), load32(from + k));
  }
}

// From this many escapes a line is written by expanding whole groups of 16 units rather than
// from one escape to the next.
constexpr int kDenseLineEscapes = 12;

// Writes the units of a line; returns the end of their output. Stores reach up to 15 units'
// expansion and escape_encode_steps::kExpansionOverrun bytes past it.
QUORVANE_KERNEL_INLINE("avx2")
uint8_t* write_line(const uint8_t* in, const StretchColumns& columns, unsigned at, steps::Line line,
                    uint8_t* out) {
  // The escapes among the line's units, from the literal bytes of the stretch.
  const __m256i units = _mm256_set1_epi8(static_cast<char>(line.units));
  const __m256i unit_index = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                              18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  uint32_t escapes[3];
#pragma GCC unroll 3
  for (int k = 0; k < 3; ++k) {
    const __m256i in_line = _mm256_cmpgt_epi8(units, _mm256_add_epi8(unit_index, _mm256_set1_epi8(32 * k)));
    escapes[k] = mask_of(_mm256_andnot_si256(load32(columns.literal + at + 32 * k), in_line));
  }
  if (__builtin_popcount(escapes[0]) + __builtin_popcount(escapes[1]) + __builtin_popcount(escapes[2]) >=
      kDenseLineEscapes) {
    uint8_t* group_out = out;
    for (unsigned g = 0; 16 * g < line.units; ++g) {
      group_out = steps::write_units(steps::load16(in + 16 * g), steps::load16(columns.literal + at + 16 * g),
                                     group_out);
    }
    return out + line.columns;
  }
  unsigned done = 0;
#pragma GCC unroll 3
  for (unsigned k = 0; k < 3; ++k) {
    for (uint32_t bits = escapes[k]; bits != 0; bits &= bits - 1) {
      const unsigned escape = 32 * k + static_cast<unsigned>(__builtin_ctz(bits));
      copy_literals(in + done, escape - done, out);
      out += escape - done;
      const uint32_t piece = walk::kEscapePieces.of[in[escape]];
      memcpy(out, &piece, 4);
      out += 3;
      done = escape + 1;
    }
  }
  copy_literals(in + done, line.units - done, out);
  return out + line.units - done;
}

// Stores reach past a line's output by what write_line allows, and by one byte of a soft break's
// four-byte store. Every input byte yields at least one output byte, so while this much input
// remains those stores stay inside the output: a line takes at most 77 input bytes.
constexpr size_t kEncodeLineInput = 80 + 15 * 3 + escape_encode_steps::kExpansionOverrun;

template <class Sink>
__attribute__((target("avx2"))) void encode_chunks(const uint8_t* in, size_t n, Sink& sink) {
  StretchColumns columns;
  size_t i = 0;
  while (n - i >= kEncodeLineInput) {
    // Each stretch starts at a line, so that it needs no column from before it. The blocks'
    // reads stay below the end of the input; the input left holds at least three.
    const size_t blocks_left = (n - i - 1) / 32;
    const unsigned blocks =
        blocks_left < kStretchBlocks ? static_cast<unsigned>(blocks_left) : kStretchBlocks;
    const uint8_t* stretch = in + i;
    __m256i column = _mm256_setzero_si256();
    unsigned classified = 0;
    classify_ahead<Sink::kWrites>(stretch, blocks, classified, column, columns);
    const unsigned lines_end = 32 * blocks - steps::kLineLookahead;
    const unsigned lines_input_end = static_cast<unsigned>(n - i - kEncodeLineInput);
    unsigned at = 0;
    while (at <= lines_end && at <= lines_input_end) {
      classify_ahead<Sink::kWrites>(stretch, blocks, classified, column, columns);
      const steps::Line line = find_line(columns, at);
      const unsigned hard_break = line.hard_break;
      if constexpr (Sink::kWrites) {
        uint8_t* out = write_line(stretch + at, columns, at, line, sink.out);
        const uint32_t line_break = hard_break != 0 ? steps::kHardBreakWord : steps::kSoftBreakWord;
        memcpy(out, &line_break, 4);
      }
      sink.skip(line.columns + 3 - hard_break);
      at += line.units + 2 * hard_break;
    }
    i += at;
  }
  loops::encode16(in, n, i, 0, sink);
}

// Decoder: a block of 32 input bytes is plain when the walk would make no choice in it that its
// bit masks do not show: every "=" in it starts an escape, "=" CR LF or "=" LF, and none lies in
// the positions another one takes; no space or tab is followed by CR or LF (encoders escape such
// whitespace, so it is rare); and a run of them at the block's end is followed by a byte that
// keeps it. In plain blocks whitespace is never dropped nor held back, so each block yields its
// bytes with escapes replaced by their byte and what escapes and soft breaks take removed.
struct DecodeBlock {
  __m256i bytes;
  __m256i next;        // the bytes one further on
  __m256i after_next;  // two further on
  __m256i equals;
  __m256i cr_next;
  __m256i lf_next;
  bool plain;
};

// Reads p[0, 34).
QUORVANE_KERNEL_INLINE("avx2") DecodeBlock classify_decode_block(const uint8_t* p) {
  DecodeBlock block;
  block.bytes = load32(p);
  block.next = load32(p + 1);
  block.after_next = load32(p + 2);
  block.equals = _mm256_cmpeq_epi8(block.bytes, _mm256_set1_epi8('='));
  block.cr_next = _mm256_cmpeq_epi8(block.next, _mm256_set1_epi8('\r'));
  block.lf_next = _mm256_cmpeq_epi8(block.next, _mm256_set1_epi8('\n'));
  const __m256i lf_after_next = _mm256_cmpeq_epi8(block.after_next, _mm256_set1_epi8('\n'));
  // "=" LF takes one position after it, everything else two; "=" CR without LF takes two too,
  // but the CR is not part of a soft break, so it is left to the walk.
  const __m256i equals_taken = _mm256_or_si256(
      _mm256_cmpeq_epi8(block.next, _mm256_set1_epi8('=')),
      _mm256_andnot_si256(block.lf_next, _mm256_cmpeq_epi8(block.after_next, _mm256_set1_epi8('='))));
  const __m256i walked_equals = _mm256_and_si256(
      block.equals, _mm256_or_si256(equals_taken, _mm256_andnot_si256(lf_after_next, block.cr_next)));
  const __m256i last_position = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1);
  const __m256i run_goes_on = _mm256_or_si256(_mm256_or_si256(block.cr_next, block.lf_next),
                                              _mm256_and_si256(either(block.next, ' ', '\t'), last_position));
  const __m256i walked_spaces = _mm256_and_si256(either(block.bytes, ' ', '\t'), run_goes_on);
  const __m256i walked = _mm256_or_si256(walked_equals, walked_spaces);
  block.plain = _mm256_testz_si256(walked, walked) != 0;
  return block;
}

// The positions at the next block's start that a plain block's last "=" takes, as a mask (0, 1
// or 3), from the block's "=" and those of them that take two positions after them.
QUORVANE_KERNEL_INLINE("avx2") uint32_t carried_positions(uint32_t equals, uint32_t taking_two) {
  return equals >> 31 | taking_two >> 30;
}

// How many positions such a mask holds.
QUORVANE_KERNEL_INLINE("avx2") size_t carried_count(uint32_t carried) { return (carried + 1) / 2; }

// The count of plain blocks from in[chunk] on while their reads stay below `end`, added to
// `count`; chunk is where a unit starts, with no whitespace pending. Returns where the walk goes
// on, again with nothing pending. Every position yields a byte but those an "=" removes: two
// for an escape and "=" LF, three for "=" CR LF.
QUORVANE_KERNEL_INLINE("avx2")
size_t count_plain_blocks(const uint8_t* in, size_t chunk, size_t end, size_t& count) {
  const size_t first = chunk;
  size_t removed = 0;
  uint32_t carried = 0;
  for (; chunk + 34 <= end; chunk += 32) {
    const DecodeBlock block = classify_decode_block(in + chunk);
    if (!block.plain) break;
    const uint32_t equals = mask_of(block.equals);
    const uint32_t lf_next = mask_of(block.lf_next);
    removed += 2 * __builtin_popcount(equals) + __builtin_popcount(equals & mask_of(block.cr_next));
    carried = carried_positions(equals, equals & ~lf_next);
  }
  const size_t carry = carried_count(carried);
  count += chunk - first + carry - removed;
  return chunk + carry;
}

// Stores the kept bytes of the 32, packed to the front; the stores reach 32 bytes past `out`.
// Each group of eight finds its place from a count of its own, not waiting for the one before.
QUORVANE_KERNEL_INLINE("avx2") void pack_kept(__m256i bytes, uint32_t kept, uint8_t* out) {
  const __m128i low = _mm256_castsi256_si128(bytes);
  const __m128i high = _mm256_extracti128_si256(bytes, 1);
  escape_decode_steps::pack_kept(low, kept & 0xFF, out);
  escape_decode_steps::pack_kept(_mm_srli_si128(low, 8), kept >> 8 & 0xFF,
                                 out + __builtin_popcount(kept & 0xFF));
  escape_decode_steps::pack_kept(high, kept >> 16 & 0xFF, out + __builtin_popcount(kept & 0xFFFF));
  escape_decode_steps::pack_kept(_mm_srli_si128(high, 8), kept >> 24,
                                 out + __builtin_popcount(kept & 0xFFFFFF));
}

// The same for writing, the output at `out`, which is advanced. Reads reach 65 bytes past each
// block's start and stores 32 bytes past its output.
QUORVANE_KERNEL_INLINE("avx2")
size_t write_plain_blocks(const uint8_t* in, size_t chunk, size_t end, uint8_t*& out) {
  if (chunk + 65 > end) return chunk;
  const uint8_t* block_in = in + chunk;
  const uint8_t* const last_block = in + end - 65;
  uint8_t* block_out = out;
  uint32_t carried = 0;  // the positions at the block's start that the last "=" takes
  // The digit values of the bytes one position on, worked out a block ahead: those of the next
  // block give this one's last second digit.
  __m256i first_digits = walk32::hex_values(load32(block_in + 1));
  for (; block_in <= last_block; block_in += 32) {
    const DecodeBlock block = classify_decode_block(block_in);
    if (!block.plain) break;
    const uint32_t equals = mask_of(block.equals);
    const uint32_t lf_next = mask_of(block.lf_next);
    const uint32_t soft_breaks = equals & (mask_of(block.cr_next) | lf_next);
    const uint32_t taking_two = equals & ~lf_next;
    const uint32_t kept = ~(carried | soft_breaks | equals << 1 | taking_two << 2);
    const __m256i next_first_digits = walk32::hex_values(load32(block_in + 33));
    const __m256i second_digits =
        _mm256_alignr_epi8(_mm256_permute2x128_si256(first_digits, next_first_digits, 0x21), first_digits, 1);
    const __m256i values = _mm256_or_si256(_mm256_slli_epi16(first_digits, 4), second_digits);
    pack_kept(_mm256_blendv_epi8(block.bytes, values, block.equals), kept, block_out);
    block_out += __builtin_popcount(kept);
    carried = carried_positions(equals, taking_two);
    first_digits = next_first_digits;
  }
  out = block_out;
  return static_cast<size_t>(block_in - in) + carried_count(carried);
}

// Where a writing kernel's chunk steps must stop so that their stores past the output stay inside
// it: input positions below the returned end, a chunk's 34 bytes of reading included, leave at
// least 32 bytes to be written after them. Each output byte takes at most three input bytes, and
// what else the last bytes hold goes to spaces and tabs (if dropped) and to soft breaks of up to
// three bytes, so their counts bound the output of what is left from below.
QUORVANE_KERNEL_INLINE("avx2") size_t decode_chunks_end(const uint8_t* in, size_t n) {
  constexpr int kChecked = 128;
  if (n < kChecked + 34) return 0;
  const uint8_t* checked = in + n - kChecked;
  int spaces = 0;
  int soft_breaks = 0;
  uint32_t line_ends_after = 0;  // of the 32 bytes after the chunk, none after the input
  for (int k = kChecked / 32 - 1; k >= 0; --k) {
    const __m256i bytes = load32(checked + 32 * k);
    const uint32_t line_ends = mask_of(either(bytes, '\r', '\n'));
    const uint32_t equals = mask_of(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('=')));
    spaces += __builtin_popcount(mask_of(either(bytes, ' ', '\t')));
    soft_breaks += __builtin_popcount(equals & (line_ends >> 1 | line_ends_after << 31));
    line_ends_after = line_ends;
  }
  // A step may end up to two bytes into the checked ones.
  const int least_output = (kChecked - 2 - spaces - 3 * soft_breaks) / 3;
  return least_output >= 32 ? n - kChecked + 2 : 0;
}

template <class Sink>
__attribute__((target("avx2"))) void decode_chunks(const uint8_t* in, size_t n, Sink& sink) {
  size_t i = 0;
  size_t run_start = 0;
  const size_t chunks_end = Sink::kWrites ? decode_chunks_end(in, n) : n;
  while (i + 34 <= chunks_end) {
    if (run_start == i) {
      if constexpr (Sink::kWrites) {
        i = write_plain_blocks(in, i, chunks_end, sink.out);
      } else {
        i = count_plain_blocks(in, i, chunks_end, sink.count);
      }
      run_start = i;
      if (i + 34 > chunks_end) break;
    }
    steps::decode_step16(in, n, i, run_start, sink);
  }
  // The rest with exact stores: plain runs 32 bytes at a time, escapes 16.
  while (i + 32 <= n) {
    const __m256i bytes = load32(in + i);
    if (mask_of(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('='))) != 0) {
      steps::decode_step16(in, n, i, run_start, sink);
      continue;
    }
    steps::take_plain_run(mask_of(either(bytes, '\r', '\n')), mask_of(either(bytes, ' ', '\t')), 32, in, n, i,
                          run_start, sink);
  }
  loops::decode16(in, n, i, run_start, sink);
}

}  // namespace

QUORVANE_KERNEL_ENTRY("avx2") uint64_t quoted_printable_encoded_size(const uint8_t* in, size_t n) {
  if (n < walk::kEncodedCount32Limit) {
    walk::CountingSink<uint32_t> sink;
    encode_chunks(in, n, sink);
    return sink.count;
  }
  walk::CountingSink<uint64_t> sink;
  encode_chunks(in, n, sink);
  return sink.count;
}

QUORVANE_KERNEL_ENTRY("avx2")
void quoted_printable_encode(const uint8_t* in, size_t n, uint8_t* out) {
  walk::WritingSink sink{out};
  encode_chunks(in, n, sink);
}

QUORVANE_KERNEL_ENTRY("avx2") uint64_t quoted_printable_decoded_size(const uint8_t* in, size_t n) {
  // A decoded count never exceeds the input's length.
  walk::CountingSink<size_t> sink;
  decode_chunks(in, n, sink);
  return sink.count;
}

QUORVANE_KERNEL_ENTRY("avx2")
void quoted_printable_decode(const uint8_t* in, size_t n, uint8_t* out) {
  walk::WritingSink sink{out};
  decode_chunks(in, n, sink);
}

}  // namespace codecs::x86::avx2

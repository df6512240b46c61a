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

// Decoder: the 32-byte chunk at in[chunk], whose first `carry` positions are digits of an escape
// begun before it, decoded whole from its bit masks when every "=" in it takes the two positions
// after it (an escape, or "=" CR LF) and no run of spaces or tabs ends at a CR or LF (encoders
// escape such whitespace, so it is rare). Returns false, having done nothing, when the chunk is
// not so. The chunks follow one another at a fixed stride, so that their loads do not wait for
// the walk. Reads in[chunk, chunk + 34); stores reach 32 bytes past the chunk's output and 31
// past the pending whitespace it writes out.
template <class Sink>
QUORVANE_KERNEL_INLINE("avx2")
bool decode_chunk(const uint8_t* in, size_t chunk, unsigned& carry, size_t& run_start, Sink& sink) {
  const __m256i bytes = load32(in + chunk);
  // The two bytes after each position, for the "=" among them.
  const __m256i next = load32(in + chunk + 1);
  const __m256i after_next = load32(in + chunk + 2);
  const uint32_t equals = mask_of(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('=')));
  const uint32_t spaces = mask_of(either(bytes, ' ', '\t'));
  const escape_decode_steps::ChunkWalk equals_walk = walk32::walk_chunk(equals, carry);
  const uint32_t starts = equals_walk.escape_starts;
  // Positions that begin a unit, the digits and line ends that "=" takes excluded.
  const uint32_t heads = equals_walk.kept;
  const uint32_t cr_next = mask_of(_mm256_cmpeq_epi8(next, _mm256_set1_epi8('\r')));
  const uint32_t lf_next = mask_of(_mm256_cmpeq_epi8(next, _mm256_set1_epi8('\n')));
  const uint32_t lf_after_next = mask_of(_mm256_cmpeq_epi8(after_next, _mm256_set1_epi8('\n')));
  // "=" LF and "=" CR without LF take one position only.
  if ((starts & (lf_next | (cr_next & ~lf_after_next))) != 0) return false;
  const uint32_t soft_breaks = starts & cr_next;
  const uint32_t escapes = starts & ~cr_next;
  const uint32_t space_heads = spaces & heads;
  const uint32_t line_end_heads = mask_of(either(bytes, '\r', '\n')) & heads;
  const uint32_t others = ~space_heads;
  // Adding each run's first bit carries to the position after the run.
  const uint32_t after_space_runs = space_heads + (space_heads & ~(space_heads << 1));
  const uint32_t first_other = others & (0u - others);
  const size_t first_head = chunk + carry;
  const bool pending = run_start != first_head;
  const bool pending_dropped = pending && (first_other & line_end_heads) != 0;
  if ((after_space_runs & line_end_heads) != 0 || pending_dropped) return false;
  if (others == 0) {
    // Spaces and tabs only: they join the pending run.
    return true;
  }
  // The spaces and tabs after the chunk's last other byte stay pending.
  const unsigned last_other = 31 - static_cast<unsigned>(__builtin_clz(others));
  const uint32_t through_last_other = last_other == 31 ? 0xFFFFFFFF : (2u << last_other) - 1;
  const uint32_t written = heads & ~soft_breaks & through_last_other;
  const size_t pending_length = first_head - run_start;
  if constexpr (Sink::kWrites) {
    // Mostly one space or none: one store, a loop only for longer runs.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sink.out), load32(in + run_start));
    for (size_t k = 32; k < pending_length; k += 32) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(sink.out + k), load32(in + run_start + k));
    }
  }
  sink.skip(pending_length);
  const unsigned count = static_cast<unsigned>(__builtin_popcount(written));
  if constexpr (Sink::kWrites) {
    if (written == 0xFFFFFFFF && escapes == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(sink.out), bytes);
    } else {
      walk32::pack_kept(walk32::with_escape_values(bytes, next, after_next, escapes), written, sink.out);
    }
  }
  sink.skip(count);
  carry = equals_walk.carry;
  run_start = last_other == 31 ? chunk + 32 + carry : chunk + last_other + 1;
  return true;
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
  size_t chunk = 0;
  unsigned carry = 0;
  while (chunk + 34 <= chunks_end) {
    if (decode_chunk(in, chunk, carry, run_start, sink)) {
      chunk += 32;
      continue;
    }
    i = chunk + carry;
    steps::decode_step16(in, n, i, run_start, sink);
    chunk = i;
    carry = 0;
  }
  i = chunk + carry;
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

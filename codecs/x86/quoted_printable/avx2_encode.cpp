// The quoted-printable encoder for AVX2: the lines of the stretch columns (lines.h), classified 32
// units at a time, each line written from one escape to the next, or a dense one by the 16-byte
// expansion; then the 16-byte steps of the SSSE3 level for what is left.
#include <immintrin.h>

#include <cstring>

#include "codecs/quoted_printable_walk.h"
#include "codecs/x86/avx2_steps.h"
#include "codecs/x86/escape/ssse3_steps.h"
#include "codecs/x86/quoted_printable/kernels.h"
#include "codecs/x86/quoted_printable/loops.h"
#include "codecs/x86/quoted_printable/lines.h"
#include "codecs/x86/quoted_printable/ssse3_steps.h"
#include "codecs/x86/target.h"

namespace codecs::x86::quoted_printable::avx2 {
namespace {

namespace walk = codecs::quoted_printable::walk;
namespace steps = ssse3_steps;
using avx2_steps::either;
using avx2_steps::load32;
using avx2_steps::mask_of;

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

// The byte at position 31 of v in all 32.
QUORVANE_KERNEL_INLINE("avx2") __m256i last_byte_everywhere(__m256i v) {
  return _mm256_shuffle_epi8(_mm256_permute2x128_si256(v, v, 0x11), _mm256_set1_epi8(15));
}

// The encoder finds its lines from the stretch columns of lines.h, classified 32 units at a time.
constexpr unsigned kStretchBlocks = lines::kStretchUnits / 32;
using lines::StretchColumns;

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
QUORVANE_KERNEL_INLINE("avx2") lines::Line find_line(const StretchColumns& columns, unsigned at) {
  const __m256i origin = _mm256_set1_epi8(static_cast<char>(columns.start[at]));
  // Before its stop a unit's column is below the stop column by at most 75: the sign bit is set.
  uint32_t stops[3];
#pragma GCC unroll 3
  for (int k = 0; k < 3; ++k) {
    stops[k] = ~mask_of(_mm256_sub_epi8(load32(columns.stop_column + at + 32 * k), origin));
  }
  return lines::line_from_stops(columns, at, stops);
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
// expansion and escape::ssse3_steps::kExpansionOverrun bytes past it.
QUORVANE_KERNEL_INLINE("avx2")
uint8_t* write_line(const uint8_t* in, const StretchColumns& columns, unsigned at, lines::Line line,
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
constexpr size_t kEncodeLineInput = 80 + 15 * 3 + escape::ssse3_steps::kExpansionOverrun;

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
    const unsigned lines_end = 32 * blocks - lines::kLineLookahead;
    const unsigned lines_input_end = static_cast<unsigned>(n - i - kEncodeLineInput);
    unsigned at = 0;
    while (at <= lines_end && at <= lines_input_end) {
      classify_ahead<Sink::kWrites>(stretch, blocks, classified, column, columns);
      const lines::Line line = find_line(columns, at);
      const unsigned hard_break = line.hard_break;
      if constexpr (Sink::kWrites) {
        uint8_t* out = write_line(stretch + at, columns, at, line, sink.out);
        const uint32_t line_break = hard_break != 0 ? lines::kHardBreakWord : lines::kSoftBreakWord;
        memcpy(out, &line_break, 4);
      }
      sink.skip(line.columns + 3 - hard_break);
      at += line.units + 2 * hard_break;
    }
    i += at;
  }
  loops::encode16(in, n, i, 0, sink);
}

// The whole-range walks of this level, for walk::Entries.
struct Walks {
  template <class Sink>
  __attribute__((target("avx2"))) static void encode(const uint8_t* in, size_t n, Sink& sink) {
    encode_chunks(in, n, sink);
  }
};
using Entries = walk::Entries<Walks>;

}  // namespace

QUORVANE_KERNEL_ENTRY("avx2") uint64_t encoded_size(const uint8_t* in, size_t n) {
  return Entries::encoded_size(in, n);
}
QUORVANE_KERNEL_ENTRY("avx2") void encode(const uint8_t* in, size_t n, uint8_t* out) {
  Entries::encode(in, n, out);
}

}  // namespace codecs::x86::quoted_printable::avx2

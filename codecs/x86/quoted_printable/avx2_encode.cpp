// The quoted-printable encoder for AVX2: the lines of the stretch columns (lines.h), classified 32
// units at a time, each line written eight units at a time by shuffle patterns per escape mask;
// then the 16-byte steps of the SSSE3 level for what is left.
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
using avx2_steps::both_lanes;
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

// The output of eight units, each its first byte (itself, or "=") followed by its two digits
// where it is escaped, by mask of the escapes: the shuffles that pick it from the units' first
// bytes (bytes 0-7) and high digits (bytes 8-15) of one register and their low digits (bytes 0-7)
// of another, the first 16 bytes by the low lane and the rest by the high one, each lane holding
// the same units.
struct OctetExpansion {
  alignas(32) uint8_t firsts_highs[32];
  alignas(32) uint8_t lows[32];
};
struct OctetExpansions {
  OctetExpansion by_mask[256];
};
constexpr OctetExpansions kOctetExpansions = [] {
  OctetExpansions expansions{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    OctetExpansion& e = expansions.by_mask[mask];
    for (uint8_t& s : e.firsts_highs) s = 0x80;
    for (uint8_t& s : e.lows) s = 0x80;
    unsigned k = 0;
    for (unsigned j = 0; j < 8; ++j) {
      e.firsts_highs[k++] = static_cast<uint8_t>(j);
      if (mask >> j & 1) {
        e.firsts_highs[k++] = static_cast<uint8_t>(8 + j);
        e.lows[k++] = static_cast<uint8_t>(j);
      }
    }
  }
  return expansions;
}();

// A line is written eight units a group, two groups at a time, up to the 80 units that hold the
// 75 of a line at most: two blocks of 32 units and half of a third.
constexpr unsigned kLineGroups = 10;
static_assert(kLineGroups % 4 == 2, "write_line ends on the first half of a block");

// The 32 units of a block, laid out for their groups.
struct BlockUnits {
  __m256i firsts_highs[2];  // units 0-7 and 16-23, then 8-15 and 24-31, each with its high digits
  __m256i lows;
  uint32_t escapes;
};

QUORVANE_KERNEL_INLINE("avx2") BlockUnits block_units(const uint8_t* in, const uint8_t* literal) {
  const __m256i low_nibbles = _mm256_set1_epi8(0x0F);
  const __m256i digits =
      both_lanes(steps::load16(reinterpret_cast<const uint8_t*>(escape::ssse3_steps::kUpperHexDigits)));
  const __m256i bytes = load32(in);
  const __m256i escaped = _mm256_cmpeq_epi8(load32(literal), _mm256_setzero_si256());
  const __m256i highs =
      _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), low_nibbles));
  const __m256i firsts = _mm256_blendv_epi8(bytes, _mm256_set1_epi8(walk::kEquals), escaped);
  return {{_mm256_unpacklo_epi64(firsts, highs), _mm256_unpackhi_epi64(firsts, highs)},
          _mm256_shuffle_epi8(digits, _mm256_and_si256(bytes, low_nibbles)),
          mask_of(escaped)};
}

// Writes group kGroup of a block whose output starts at `out`; its 32-byte store reaches up to 24
// bytes past the group's output.
template <int kGroup>
QUORVANE_KERNEL_INLINE("avx2")
void write_group(const BlockUnits& units, uint8_t* out) {
  // Both lanes hold the group's units.
  const __m256i firsts_highs =
      _mm256_permute4x64_epi64(units.firsts_highs[kGroup % 2], kGroup < 2 ? 0x44 : 0xEE);
  const __m256i lows = _mm256_permute4x64_epi64(units.lows, 0x55 * kGroup);
  const OctetExpansion& e = kOctetExpansions.by_mask[units.escapes >> 8 * kGroup & 0xFF];
  const __m256i expanded = _mm256_or_si256(_mm256_shuffle_epi8(firsts_highs, load32(e.firsts_highs)),
                                           _mm256_shuffle_epi8(lows, load32(e.lows)));
  const unsigned escapes_before = unsigned(__builtin_popcount(units.escapes & ((1u << 8 * kGroup) - 1)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * kGroup + 2 * escapes_before), expanded);
}

// Writes the units of a line by expanding them in place, two groups at a time until the line's
// units are written; returns the end of their output. The units the last two groups hold past
// the line's end reach up to 15 units' expansion, and their 32-byte store up to 24 bytes, past
// the line's output. Expanding every group costs less than copying the runs between escapes,
// whose number, on a mail text's lines, would mispredict (measured).
QUORVANE_KERNEL_INLINE("avx2")
uint8_t* write_line(const uint8_t* in, const StretchColumns& columns, unsigned at, lines::Line line,
                    uint8_t* out) {
  uint8_t* block_out = out;
  for (unsigned block = 0;; ++block) {
    const BlockUnits units = block_units(in + 32 * block, columns.literal + at + 32 * block);
    write_group<0>(units, block_out);
    write_group<1>(units, block_out);
    if (4 * block + 2 == kLineGroups || 32 * block + 16 >= line.units) break;
    write_group<2>(units, block_out);
    write_group<3>(units, block_out);
    if (32 * block + 32 >= line.units) break;
    block_out += 32 + 2 * unsigned(__builtin_popcount(units.escapes));
  }
  return out + line.columns;
}

// Stores reach past a line's output by what write_line allows, which also covers the fourth byte
// of a break's store. Every input byte yields at least one output byte, so while this much input
// remains those stores stay inside the output: a line takes at most 77 input bytes.
constexpr size_t kEncodeLineInput = 77 + 15 * 3 + 24;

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

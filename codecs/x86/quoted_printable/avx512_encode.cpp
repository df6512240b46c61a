// Quoted-printable encoder for the AVX-512 level: the lines of the AVX2 kernel (lines.h), the
// stretch classified 64 units at a time into mask registers, and each line written 21 units at a
// time by spreading them over three bytes each and compressing away the digits of the literals.
// The count takes longer input as two pieces whose lines it finds side by side. The last bytes
// get a padded copy of their own, so that nothing is read or written past either range.
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "codecs/quoted_printable_walk.h"
#include "codecs/x86/avx2_steps.h"
#include "codecs/x86/avx512_steps.h"
#include "codecs/x86/escape/avx512_steps.h"
#include "codecs/x86/quoted_printable/kernels.h"
#include "codecs/x86/quoted_printable/lines.h"
#include "codecs/x86/target.h"

namespace codecs::x86::quoted_printable::avx512 {
namespace {

namespace walk = codecs::quoted_printable::walk;
using lines::StretchColumns;
using namespace avx512_steps;
using avx2_steps::load32;

constexpr unsigned kStretchBlocks = lines::kStretchUnits / 64;

// Per ASCII byte: bit 0 when always written as itself, bit 1 for a space or tab, bit 2 for CR.
constexpr uint8_t kAlwaysLiteral = 1;
constexpr uint8_t kSpaceOrTab = 2;
constexpr uint8_t kCarriageReturn = 4;
struct AsciiClasses {
  alignas(64) uint8_t of[128];
};
constexpr AsciiClasses kAsciiClasses = [] {
  AsciiClasses classes{};
  for (int b = 0; b < 128; ++b) {
    switch (walk::kEncodeClasses.of[b]) {
      case walk::EncodeClass::kLiteral: classes.of[b] = kAlwaysLiteral; break;
      case walk::EncodeClass::kWhitespace: classes.of[b] = kSpaceOrTab; break;
      case walk::EncodeClass::kCarriageReturn: classes.of[b] = kCarriageReturn; break;
      case walk::EncodeClass::kEscape: break;
    }
  }
  return classes;
}();

struct BlockClasses {
  __mmask64 literal;  // as ssse3_steps::literal_bytes
  __mmask64 hard;     // the CR of a CR LF
};

// Classifies 64 units from their bytes and the bytes one further on.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) BlockClasses classify_bytes(__m512i bytes, __m512i next) {
  const __m512i classes = look_up_ascii(ascii_table(kAsciiClasses.of), bytes);
  const __mmask64 lf_next = equal(next, '\n');
  const __mmask64 before_line_end = either(lf_next, equal(next, '\r'));
  const __mmask64 always = _mm512_test_epi8_mask(classes, _mm512_set1_epi8(kAlwaysLiteral));
  const __mmask64 spaces = _mm512_test_epi8_mask(classes, _mm512_set1_epi8(kSpaceOrTab));
  return {either(always, but(spaces, before_line_end)),
          _mm512_mask_test_epi8_mask(lf_next, classes, _mm512_set1_epi8(kCarriageReturn))};
}

// Sums within each 16-byte lane, then each lane's total added to the lanes above it.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m512i prefix_sums(__m512i v) {
  v = _mm512_add_epi8(v, _mm512_bslli_epi128(v, 1));
  v = _mm512_add_epi8(v, _mm512_bslli_epi128(v, 2));
  v = _mm512_add_epi8(v, _mm512_bslli_epi128(v, 4));
  v = _mm512_add_epi8(v, _mm512_bslli_epi128(v, 8));
  // The last byte of the lane below, then of the lane two below, which by then holds both; from
  // a zero table where there is none (index 64: a permute rather than a constant mask, see
  // write_chunk).
  const __m512i lane_below = _mm512_set_epi32(
      0x2F2F2F2F, 0x2F2F2F2F, 0x2F2F2F2F, 0x2F2F2F2F, 0x1F1F1F1F, 0x1F1F1F1F, 0x1F1F1F1F, 0x1F1F1F1F,
      0x0F0F0F0F, 0x0F0F0F0F, 0x0F0F0F0F, 0x0F0F0F0F, 0x40404040, 0x40404040, 0x40404040, 0x40404040);
  const __m512i two_lanes_below = _mm512_set_epi32(
      0x1F1F1F1F, 0x1F1F1F1F, 0x1F1F1F1F, 0x1F1F1F1F, 0x0F0F0F0F, 0x0F0F0F0F, 0x0F0F0F0F, 0x0F0F0F0F,
      0x40404040, 0x40404040, 0x40404040, 0x40404040, 0x40404040, 0x40404040, 0x40404040, 0x40404040);
  v = _mm512_add_epi8(v, _mm512_permutex2var_epi8(v, lane_below, _mm512_setzero_si512()));
  return _mm512_add_epi8(v, _mm512_permutex2var_epi8(v, two_lanes_below, _mm512_setzero_si512()));
}

// A CR LF stops a line at any column: its stop column is taken this far below column 0, so that
// at a line's first stop, which any other unit passes by at most 7 columns, the distance past the
// stop column also tells a CR LF (see find_line).
constexpr int kCrLfStopAbove = 40;

// Classifies the 64 units at p into the stretch columns, as the AVX2 kernel does 32 at a time
// but for the stop column of a CR LF; returns the column after them in every byte. Reads
// p[0, 65).
template <bool kLiterals>
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
__m512i classify_block(const uint8_t* p, __m512i column_before, StretchColumns& columns, unsigned block) {
  const BlockClasses classes = classify_bytes(load64(p), load64(p + 1));
  // 1 for a literal, 3 for an escape; a CR LF ends its line, so its length never counts.
  const __m512i lengths = _mm512_mask_blend_epi8(classes.literal, _mm512_set1_epi8(3), _mm512_set1_epi8(1));
  const __m512i ends = _mm512_add_epi8(prefix_sums(lengths), column_before);
  const __m512i starts = _mm512_sub_epi8(ends, lengths);
  const __m512i stop_at =
      _mm512_mask_mov_epi8(_mm512_mask_blend_epi8(classes.literal, _mm512_set1_epi8(walk::kEscapeBreakColumn),
                                                  _mm512_set1_epi8(walk::kUnitBreakColumn)),
                           classes.hard, _mm512_set1_epi8(-kCrLfStopAbove));
  _mm512_store_si512(columns.start + 64 * block, starts);
  _mm512_store_si512(columns.stop_column + 64 * block, _mm512_sub_epi8(starts, stop_at));
  if (kLiterals) _mm512_store_si512(columns.literal + 64 * block, _mm512_movm_epi8(classes.literal));
  return permute(_mm512_set1_epi8(63), ends);
}

// Classifies the next two blocks of the stretch, or what is left of it: more than a line takes,
// so that the classifying runs ahead of the lines, which wait on one another.
template <bool kLiterals>
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
void classify_ahead(const uint8_t* stretch, unsigned blocks, unsigned& classified, __m512i& column,
                    StretchColumns& columns) {
#pragma GCC unroll 2
  for (int k = 0; k < 2; ++k) {
    if (classified < blocks) {
      column = classify_block<kLiterals>(stretch + 64 * classified, column, columns, classified);
      ++classified;
    }
  }
}

// Where a line learns whether a CR LF ends it: from its stop masks, the least wait on the line
// before it, or from loads at its end, fewer instructions, which pays when the lines of two
// pieces of the input overlap their waits (measured).
enum class HardBreaks { kFromMasks, kFromLoads };

// The line from unit `at` of the classified stretch, which holds kLineLookahead units from there.
// Three 32-bit masks: GCC 12 moves half of a 64-bit one to a 32-bit register through the stack.
template <HardBreaks kHardBreaks>
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
lines::Line find_line(const StretchColumns& columns, unsigned at) {
  constexpr bool kFromMasks = kHardBreaks == HardBreaks::kFromMasks;
  const __m256i origin = _mm256_set1_epi8(static_cast<char>(columns.start[at]));
  uint32_t stops[3];
  unsigned hard_at_stop[3] = {0, 0, 0};
#pragma GCC unroll 3
  for (int k = 0; k < 3; ++k) {
    const __m256i past_stop = _mm256_sub_epi8(load32(columns.stop_column + at + 32 * k), origin);
    // Before its stop a unit's column is below the stop column by at most 75: the sign bit is set.
    stops[k] = _cvtmask32_u32(_mm256_testn_epi8_mask(past_stop, _mm256_set1_epi8(static_cast<char>(0x80))));
    if (kFromMasks) {
      // A CR LF breaks the line itself unless the line is full.
      const uint32_t hard =
          _cvtmask32_u32(_mm256_cmplt_epu8_mask(_mm256_sub_epi8(past_stop, _mm256_set1_epi8(kCrLfStopAbove)),
                                                _mm256_set1_epi8(walk::kUnitBreakColumn)));
      hard_at_stop[k] = _blsi_u32(stops[k]) & hard;
    }
  }
  // tzcnt gives 32 for a word without a stop: then the next word's count is added.
  const unsigned in_word[3] = {_tzcnt_u32(stops[0]), _tzcnt_u32(stops[1]), _tzcnt_u32(stops[2])};
  const unsigned none_in_word0 = 0u - (in_word[0] >> 5);
  const unsigned none_in_word1 = 0u - (in_word[1] >> 5);
  const unsigned units = in_word[0] + ((in_word[1] + (in_word[2] & none_in_word1)) & none_in_word0);
  const unsigned line_columns = static_cast<uint8_t>(columns.start[at + units] - columns.start[at]);
  if (kFromMasks) {
    const unsigned hard_break =
        hard_at_stop[0] | ((hard_at_stop[1] | (hard_at_stop[2] & none_in_word1)) & none_in_word0);
    return {units, line_columns, hard_break != 0};
  }
  const bool crlf = static_cast<uint8_t>(columns.stop_column[at + units] - columns.start[at + units]) ==
                    unsigned{kCrLfStopAbove};
  return {units, line_columns, crlf && line_columns < unsigned{walk::kUnitBreakColumn}};
}

// 0xFF at the digits of the spread, 0 at the first bytes.
struct DigitSlots {
  alignas(64) uint8_t of[64];
};
constexpr DigitSlots kDigitSlots = [] {
  DigitSlots slots{};
  for (int k = 0; k < 63; ++k) slots.of[k] = k % 3 == 0 ? 0 : 0xFF;
  return slots;
}();

// Units written per compression: three output bytes for each fill a register but one byte.
constexpr unsigned kChunkUnits = 21;

// Writes up to 21 units, given their bytes and literal flags in both halves of `bytes` and
// `literal`: every unit is spread over three bytes, "=" and its digits, or the byte itself and
// two that are compressed away. The store reaches up to 64 bytes from out. Constant selections
// are permutes rather than masks: GCC 12 builds a constant 64-bit mask through the stack in
// 32-bit code, and a load of two narrower stores waits for them.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) void write_chunk(__m512i bytes, __m512i literal, uint8_t* out) {
  // Byte k of the spread takes unit j = k / 3: the first byte from the low table, then the high
  // digit from byte j of the high table, the low digit from byte 32 + j.
  const __m512i spread =
      _mm512_set_epi8(20, 116, 84, 20, 115, 83, 19, 114, 82, 18, 113, 81, 17, 112, 80, 16, 111, 79, 15, 110,
                      78, 14, 109, 77, 13, 108, 76, 12, 107, 75, 11, 106, 74, 10, 105, 73, 9, 104, 72, 8, 103,
                      71, 7, 102, 70, 6, 101, 69, 5, 100, 68, 4, 99, 67, 3, 98, 66, 2, 97, 65, 1, 96, 64, 0);
  // High nibbles in the low half, low nibbles in the high half, with garbage above them that the
  // digit table ignores.
  const __m512i nibbles =
      _mm512_srlv_epi16(bytes, _mm512_set_epi64(0, 0, 0, 0, 0x0004000400040004, 0x0004000400040004,
                                                0x0004000400040004, 0x0004000400040004));
  const __m512i digits = permute(nibbles, escape::avx512_steps::hex_digit_table());
  const __m512i firsts =
      _mm512_mask_blend_epi8(_mm512_movepi8_mask(literal), _mm512_set1_epi8(walk::kEquals), bytes);
  const __m512i units = _mm512_permutex2var_epi8(firsts, spread, digits);
  // Every first byte, and the digits of the escapes.
  const __mmask64 kept = _mm512_testn_epi8_mask(_mm512_permutex2var_epi8(literal, spread, literal),
                                                _mm512_load_si512(kDigitSlots.of));
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(kept, units));
}

// Writes the units of a line; returns the end of their output. Stores reach up to 63 bytes past
// it. Reads up to 32 bytes from the line's last chunk, which the classified units after the line
// hold.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
uint8_t* write_line(const uint8_t* in, const StretchColumns& columns, unsigned at, lines::Line line,
                    uint8_t* out) {
  for (unsigned c = 0; c < line.units; c += kChunkUnits) {
    const unsigned offset = static_cast<uint8_t>(columns.start[at + c] - columns.start[at]);
    write_chunk(load_twice32(in + c), load_twice32(columns.literal + at + c), out + offset);
  }
  return out + line.columns;
}

// Stores reach past a line's output by what write_line allows, which also covers the fourth byte
// of a break's store. Every input byte yields at least one output byte, so while this much input
// remains those stores stay inside the output: a line takes at most 77 input bytes.
constexpr size_t kEncodeLineInput = 77 + 63;
// A stretch starts while this much input is left; less goes to the tail's copy (below) at once
// rather than to a stretch of a line or two, which classifies its blocks again (measured).
constexpr size_t kStretchInput = 256;

// The lines of a range of the input, stretch by stretch. Each stretch starts at a line, so that
// it needs no column from before it.
template <bool kLiterals, HardBreaks kHardBreaks = HardBreaks::kFromMasks>
struct LineFinder {
  QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
  LineFinder(const uint8_t* range, size_t length) : in(range), n(length) {}

  StretchColumns columns;
  const uint8_t* in;
  size_t n;
  size_t i = 0;  // the stretch's start
  unsigned at = 0;
  unsigned blocks = 0;
  unsigned classified = 0;
  unsigned lines_end = 0;
  __m512i column = _mm512_setzero_si512();

  // Moves on to the stretch after the lines found; false when too little input is left for one.
  QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) bool next_stretch() {
    i += at;
    at = 0;
    if (n - i < kStretchInput) return false;
    // The blocks' reads stay below the end of the input; the input left holds at least two.
    const size_t blocks_left = (n - i - 1) / 64;
    blocks = blocks_left < kStretchBlocks ? static_cast<unsigned>(blocks_left) : kStretchBlocks;
    const unsigned lines_input_end = static_cast<unsigned>(n - i - kEncodeLineInput);
    lines_end = 64 * blocks - lines::kLineLookahead;
    if (lines_end > lines_input_end) lines_end = lines_input_end;
    column = _mm512_setzero_si512();
    classified = 0;
    classify_ahead<kLiterals>(in + i, blocks, classified, column, columns);
    return true;
  }

  QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) bool has_line() const { return at <= lines_end; }

  // The line at `at`, which it then passes.
  QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) lines::Line next_line() {
    classify_ahead<kLiterals>(in + i, blocks, classified, column, columns);
    const lines::Line line = find_line<kHardBreaks>(columns, at);
    at += line.units + 2 * unsigned{line.hard_break};
    return line;
  }
};

// Takes a line of `lines` from unit `at`, and a break of `break_length` bytes after it, writing
// them when the sink writes.
template <class Lines, class Sink>
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
void put_line(const Lines& lines, unsigned at, lines::Line line, unsigned break_length, Sink& sink) {
  if constexpr (Sink::kWrites) {
    uint8_t* out = write_line(lines.in + lines.i + at, lines.columns, at, line, sink.out);
    const uint32_t line_break = line.hard_break ? lines::kHardBreakWord : lines::kSoftBreakWord;
    memcpy(out, &line_break, 4);
  }
  sink.skip(line.columns + break_length);
}

template <class Lines, class Sink>
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
void take_line(Lines& lines, Sink& sink) {
  const unsigned at = lines.at;
  const lines::Line line = lines.next_line();
  put_line(lines, at, line, 3 - unsigned{line.hard_break}, sink);
}

// The last bytes of a range, fewer than kStretchInput, are copied to a stretch of their own
// with CRs after them, which leave the classes of the bytes before them as the end of the input
// does: whitespace before a CR is escaped, and so is a CR that no LF follows. The lines are
// taken up to the copy's end, where the last one stops without a break. The writer writes them
// aside and copies their exact output.
constexpr unsigned kTailBlocks = (kStretchInput + lines::kLineLookahead + 63) / 64;
// Three bytes a unit at most and a soft break after 23 units at least (a line of escapes), then
// what a line's stores reach past its output.
constexpr size_t kTailOutput = 3 * kStretchInput + 3 * (kStretchInput / 23 + 1) + 64;

// Takes the lines of the copied tail, `left` units.
template <class Lines, class Sink>
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
void take_tail_lines(Lines& lines, unsigned left, Sink& sink) {
  while (lines.has_line()) {
    const unsigned at = lines.at;
    const lines::Line line = lines.next_line();
    if (at + line.units < left) {
      put_line(lines, at, line, 3 - unsigned{line.hard_break}, sink);
      continue;
    }
    const unsigned columns = static_cast<uint8_t>(lines.columns.start[left] - lines.columns.start[at]);
    put_line(lines, at, {left - at, columns, false}, 0, sink);
    return;
  }
}

template <class Lines, class Sink>
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
void take_tail(Lines& lines, Sink& sink) {
  const unsigned left = static_cast<unsigned>(lines.n - lines.i);
  if (left == 0) return;
  alignas(64) uint8_t copy[64 * kTailBlocks + 64];
  memset(copy, walk::kCR, sizeof copy);
  memcpy(copy, lines.in + lines.i, left);
  lines.in = copy;
  lines.i = 0;
  lines.at = 0;
  lines.blocks = (left + lines::kLineLookahead + 63) / 64;
  lines.lines_end = left - 1;
  lines.column = _mm512_setzero_si512();
  lines.classified = 0;
  if constexpr (Sink::kWrites) {
    alignas(64) uint8_t output[kTailOutput];
    walk::WritingSink aside{output};
    take_tail_lines(lines, left, aside);
    const size_t length = static_cast<size_t>(aside.out - output);
    memcpy(sink.out, output, length);
    sink.skip(length);
  } else {
    take_tail_lines(lines, left, sink);
  }
}

// Takes the lines left in the range of `lines`, from its current stretch on when `in_stretch`,
// then its last bytes.
template <class Lines, class Sink>
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
void take_rest(Lines& lines, bool in_stretch, Sink& sink) {
  for (; in_stretch; in_stretch = lines.next_stretch()) {
    while (lines.has_line()) take_line(lines, sink);
  }
  take_tail(lines, sink);
}

// The first position after a CR LF at in[from, to - 1); 0 when there is none.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) size_t after_crlf(const uint8_t* in, size_t from, size_t to) {
  for (size_t k = from; k + 33 <= to; k += 32) {
    const uint32_t crlf = _cvtmask32_u32(
        _mm256_mask_cmpeq_epi8_mask(_mm256_cmpeq_epi8_mask(load32(in + k), _mm256_set1_epi8('\r')),
                                    load32(in + k + 1), _mm256_set1_epi8('\n')));
    if (crlf != 0) return k + static_cast<unsigned>(__builtin_ctz(crlf)) + 2;
  }
  return 0;
}

// The input after a CR LF starts a line at column 0, so that the pieces on either side of it
// encode to what the whole does. Counting two pieces together overlaps their lines, each of
// which waits on the one before it. A writer would first need the length of the first piece's
// output, and is bound by its work more than by that wait (measured).
constexpr size_t kTwoPieceCount = 512;
constexpr size_t kMiddleSearch = 2048;

template <class Sink>
__attribute__((target(QUORVANE_AVX512))) void count(const uint8_t* in, size_t n, Sink& sink) {
  const size_t middle = n < kTwoPieceCount ? 0 : after_crlf(in, n / 2, std::min(n, n / 2 + kMiddleSearch));
  if (middle == 0) {
    LineFinder<false> lines(in, n);
    take_rest(lines, lines.next_stretch(), sink);
    return;
  }
  LineFinder<false, HardBreaks::kFromLoads> first(in, middle);
  LineFinder<false, HardBreaks::kFromLoads> second(in + middle, n - middle);
  bool first_in_stretch = first.next_stretch();
  bool second_in_stretch = second.next_stretch();
  while (first_in_stretch && second_in_stretch) {
    while (first.has_line() && second.has_line()) {
      take_line(first, sink);
      take_line(second, sink);
    }
    if (!first.has_line()) first_in_stretch = first.next_stretch();
    if (!second.has_line()) second_in_stretch = second.next_stretch();
  }
  take_rest(first, first_in_stretch, sink);
  take_rest(second, second_in_stretch, sink);
}

// The whole-range walk of this level, for walk::Entries: a count, or the writer's lines.
struct Walks {
  template <class Sink>
  __attribute__((target(QUORVANE_AVX512))) static void encode(const uint8_t* in, size_t n, Sink& sink) {
    if constexpr (Sink::kWrites) {
      LineFinder<true> lines(in, n);
      take_rest(lines, lines.next_stretch(), sink);
    } else {
      count(in, n, sink);
    }
  }
};
using Entries = walk::Entries<Walks>;

}  // namespace

QUORVANE_KERNEL_ENTRY(QUORVANE_AVX512) uint64_t encoded_size(const uint8_t* in, size_t n) {
  return Entries::encoded_size(in, n);
}
QUORVANE_KERNEL_ENTRY(QUORVANE_AVX512) void encode(const uint8_t* in, size_t n, uint8_t* out) {
  Entries::encode(in, n, out);
}

}  // namespace codecs::x86::quoted_printable::avx512

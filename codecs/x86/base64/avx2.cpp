// Base64 kernels for AVX2: 32 characters per step, as two 128-bit lanes of 16 that each do what
// an SSSE3 step does; line ends shorter than a step take the SSSE3 step, or one lane each of a
// step that ends two lines. Decoding takes a text's first steps of alphabet characters only in a
// run of its own, and lines of 76 or 64 characters ended by CR LF, as encoders write them, in
// turns of known layout (LineTurns); what they leave goes the general way of loops.h. The count
// takes chunks of alphabet characters only whole.
#include <immintrin.h>

#include "codecs/x86/base64/kernels.h"
#include "codecs/x86/base64/lines.h"
#include "codecs/x86/base64/loops.h"
#include "codecs/x86/base64/short.h"
#include "codecs/x86/avx2_steps.h"
#include "codecs/x86/base64/avx2_steps.h"
#include "codecs/x86/base64/ssse3_steps.h"
#include "codecs/x86/target.h"

namespace codecs::x86::base64::avx2 {
namespace {

using namespace base64::avx2_steps;
using x86::avx2_steps::both_lanes;
using x86::avx2_steps::load32;

constexpr size_t kStep = 32;
constexpr size_t kStepBytes = 24;

// The 24 bytes of join_groups.
QUORVANE_KERNEL_INLINE("avx2") void store_exact(uint8_t* out, __m256i bytes) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(bytes, 1));
}

QUORVANE_KERNEL_ENTRY("avx2") __attribute__((noinline)) uint64_t count_rest(const uint8_t* in, size_t n) {
  return short_walks::count<short_walks::Step32>(in, n);
}

struct Block {
  static constexpr size_t kChars = 32;
  static constexpr size_t kBytes = 24;
  static constexpr size_t kEncodeReads = 28;
  static constexpr size_t kEncodeReadsBefore = 4;
  static constexpr size_t kCountChunk = 256;
  using Tally = __m256i;

  // One load from 4 bytes before `in` puts bytes 0-11 at 4-15 of the low lane and bytes 12-23 at
  // 0-11 of the high lane.
  __attribute__((target("avx2"))) static void encode(const uint8_t* in, uint8_t* out) {
    const __m256i bytes = load32(in - 4);
    const __m256i lanes =
        _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14, 1,
                                                    0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), to_characters(split_lanes(lanes)));
  }
  // The two 12-byte halves are loaded apart, one per lane.
  __attribute__((target("avx2"))) static void encode_first(const uint8_t* in, uint8_t* out) {
    base64::avx2_steps::encode24(in, out);
  }
  __attribute__((target("avx2"))) static void encode16(const uint8_t* in, uint8_t* out) {
    ssse3_steps::encode16(in, out);
  }
  // The short last steps of two lines, one per lane, with the CR LF blended in after `chars`
  // characters (an even number).
  __attribute__((target("avx2"))) static void end_line_pair(const uint8_t* in_a, const uint8_t* in_b,
                                                            uint8_t* out_a, uint8_t* out_b, size_t chars) {
    const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(ssse3_steps::load16(in_a)),
                                                  ssse3_steps::load16(in_b), 1);
    const __m256i words = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i line_end = _mm256_cmpeq_epi16(words, _mm256_set1_epi16(static_cast<int16_t>(chars / 2)));
    const __m256i text =
        _mm256_blendv_epi8(to_characters(split_groups(bytes)), _mm256_set1_epi16('\r' | '\n' << 8), line_end);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_a), _mm256_castsi256_si128(text));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_b), _mm256_extracti128_si256(text, 1));
  }

  // Two steps a turn while both hold alphabet characters only; the first is stored 32 bytes wide,
  // its 8 bytes too many overwritten by the second. A line of 64 to 76 characters with its CR LF
  // (PEM's 64, MIME's 76) is taken whole.
  __attribute__((target("avx2"))) static void decode_clean(const uint8_t*& in, const uint8_t* end,
                                                           uint8_t*& out) {
    while (static_cast<size_t>(end - in) >= 2 * kChars) {
      const __m256i first = load32(in);
      const Nibbles first_nibbles = nibbles(first);
      if (!all_alphabet(classes(first_nibbles))) return;
      const __m256i first_bytes = join_groups(to_values(first, first_nibbles));
      const __m256i second = load32(in + kChars);
      const Nibbles second_nibbles = nibbles(second);
      if (!all_alphabet(classes(second_nibbles))) {
        store_exact(out, first_bytes);
        in += kChars;
        out += kBytes;
        return;
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), first_bytes);
      const __m256i second_bytes = join_groups(to_values(second, second_nibbles));
      const size_t line_rest =
          static_cast<size_t>(end - in) >= 2 * kChars + 16 ? decode_line_rest(in, out, second_bytes) : 0;
      if (line_rest != 0) {
        in += 2 * kChars + line_rest;
        out += 2 * kBytes + (line_rest - 2) / 4 * 3;  // the characters before the CR LF
        continue;
      }
      store_exact(out + kBytes, second_bytes);
      in += 2 * kChars;
      out += 2 * kBytes;
    }
  }

  // After two steps of alphabet characters at `in`: when the 16 bytes that follow hold 0, 4, 8 or
  // 12 alphabet characters and then CR LF, writes the second step's bytes and theirs and returns
  // the input bytes after the two steps that the line takes (its CR LF included); otherwise writes
  // nothing and returns 0.
  __attribute__((target("avx2"))) static size_t decode_line_rest(const uint8_t* in, uint8_t* out,
                                                                 __m256i second_bytes) {
    const uint8_t* const after_steps = in + 2 * kChars;
    const __m128i rest = ssse3_steps::load16(after_steps);
    // MIME's 76 characters, the common case, cost two byte compares.
    unsigned characters = 12;
    if (after_steps[12] != '\r' || after_steps[13] != '\n') {
      const uint32_t returns =
          static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(rest, _mm_set1_epi8('\r'))));
      if (returns == 0) return 0;
      characters = static_cast<unsigned>(__builtin_ctz(returns));
      if (characters % 4 != 0 || characters > 8 || after_steps[characters + 1] != '\n') return 0;
    }
    const ssse3_steps::Nibbles rest_nibbles = ssse3_steps::nibbles(rest);
    const uint32_t before = (uint32_t{1} << characters) - 1;
    if ((static_cast<uint32_t>(_mm_movemask_epi8(ssse3_steps::alphabet_lanes(rest_nibbles))) & before) !=
        before)
      return 0;
    const __m128i rest_bytes = ssse3_steps::join_groups(ssse3_steps::to_values(rest, rest_nibbles));
    if (characters == 12) {
      // MIME's line: the second step stored wide, then its 8 bytes too many and the 9th as 8 bytes
      // and the 4 that end them.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + kBytes), second_bytes);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * kBytes), rest_bytes);
      const uint32_t end_word = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(rest_bytes, 5)));
      __builtin_memcpy(out + 2 * kBytes + 5, &end_word, 4);
    } else {
      store_exact(out + kBytes, second_bytes);
      ssse3_steps::store_prefix(out + 2 * kBytes, rest_bytes, characters / 4 * 3);
    }
    return characters + 2;
  }

  __attribute__((target("avx2"))) static loops::Classes decode(const uint8_t* in, uint8_t* out) {
    const __m256i chars = load32(in);
    const Nibbles n = nibbles(chars);
    const uint32_t alphabet = static_cast<uint32_t>(_mm256_movemask_epi8(alphabet_lanes(n)));
    const __m256i bytes = join_groups(to_values(chars, n));
    const __m128i low = _mm256_castsi256_si128(bytes);
    if (alphabet == ~uint32_t{0}) {
      store_exact(out, bytes);
      return {alphabet, 0};
    }
    const size_t whole_bytes = ssse3_steps::whole_bytes(alphabet);
    if (whole_bytes < 16) {
      ssse3_steps::store_prefix(out, low, whole_bytes);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
      ssse3_steps::store_prefix(out + 16, _mm256_extracti128_si256(bytes, 1), whole_bytes - 16);
    }
    return {alphabet,
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(chars, _mm256_set1_epi8('='))))};
  }

  // See ssse3_steps::count16.
  __attribute__((target("avx2"))) static __m256i count32(const uint8_t* in) {
    const __m256i chars = load32(in);
    const __m256i high = high_nibbles(chars);
    const __m256i index =
        _mm256_add_epi8(_mm256_shuffle_epi8(both_lanes(ssse3_steps::count_low_classes()), chars),
                        _mm256_shuffle_epi8(both_lanes(ssse3_steps::count_high_classes()), high));
    return _mm256_shuffle_epi8(both_lanes(ssse3_steps::counted()), index);
  }

  // Eight steps, one test for "=" among them: saturating sums, which no number of "=" can wrap.
  __attribute__((target("avx2"))) static bool count_chunk(const uint8_t* in, Tally& tally) {
    __m256i counts = count32(in);
#pragma GCC unroll 8
    for (size_t at = 32; at < kCountChunk; at += 32) counts = _mm256_adds_epu8(counts, count32(in + at));
    if (!_mm256_testz_si256(counts, _mm256_set1_epi8(static_cast<char>(-ssse3_steps::kCountedPad))))
      return false;
    tally = _mm256_add_epi8(tally, counts);
    return true;
  }
  __attribute__((target("avx2"))) static uint32_t sum(Tally tally) {
    return x86::avx2_steps::sum_bytes(tally);
  }
  // From 16 bytes the short walk's steps, out of line, which leaves the chunk loop the code it has
  // without them.
  __attribute__((target("avx2"))) static uint64_t count_tail(const uint8_t* in, size_t n) {
    return n < short_walks::Step16::kWidth ? scalar::alphabet_characters(in, n) : count_rest(in, n);
  }
};

// Whether a count chunk holds alphabet characters only, which the count then takes whole. The
// classes outside those allowed are gathered by saturating sums, which stay in a chain: ORs would be
// reassociated into a tree whose halves spill.
QUORVANE_KERNEL_INLINE("avx2") bool clean_chunk(const uint8_t* in) {
  const __m256i allowed_classes = _mm256_xor_si256(low_classes(), _mm256_set1_epi8(-1));
  __m256i outside = _mm256_setzero_si256();
#pragma GCC unroll 8
  for (size_t at = 0; at < Block::kCountChunk; at += kStep) {
    const __m256i chars = load32(in + at);
    outside = _mm256_adds_epu8(outside,
                               _mm256_andnot_si256(_mm256_shuffle_epi8(allowed_classes, chars),
                                                   _mm256_shuffle_epi8(high_classes(), high_nibbles(chars))));
  }
  return _mm256_testz_si256(outside, outside);
}

// Where the chunks of alphabet characters only from `in` end. Out of line, which leaves the count's
// chunk by chunk walk the code it has without them.
QUORVANE_KERNEL_ENTRY("avx2")
__attribute__((noinline)) const uint8_t* clean_chunks_end(const uint8_t* in, const uint8_t* end) {
  while (static_cast<size_t>(end - in) >= Block::kCountChunk && clean_chunk(in)) in += Block::kCountChunk;
  return in;
}

// A step of alphabet characters only gives its bytes, each lane's 12 in its low 12; says whether it
// was one.
QUORVANE_KERNEL_INLINE("avx2") bool clean_bytes(__m256i chars, __m256i& bytes) {
  const __m256i high = _mm256_and_si256(_mm256_srli_epi32(chars, 4), _mm256_set1_epi8(0x2F));
  if (!all_alphabet(chars, high)) return false;
  bytes = join_lanes(to_values(chars, Nibbles{high, chars}));
  return true;
}

// Each lane's 12 bytes, 16 wide: the 4 too many are overwritten by what follows.
QUORVANE_KERNEL_INLINE("avx2") void store_wide(uint8_t* out, __m256i lanes) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(lanes));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_extracti128_si256(lanes, 1));
}
QUORVANE_KERNEL_INLINE("avx2") void store_lanes_exact(uint8_t* out, __m256i lanes) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(lanes));
  ssse3_steps::store12(out + 12, _mm256_extracti128_si256(lanes, 1));
}

// Steps of alphabet characters only from `in`, while a whole one is left. A step's bytes are stored
// 16 a lane once the step after it is known to be clean as well, whose bytes overwrite the 4 too
// many; the last one exactly. Leaves `in` and `out` at the first step that is not clean. Out of
// line, so that the loop has the vector registers to itself and keeps constants in them: in the
// whole decoder they are reloaded from the stack at each use, and loads are what the step waits on.
// Aligned to a cache line, which fixes where the loop falls: moved by unrelated code, it ran 3 %
// slower (measured).
QUORVANE_KERNEL_ENTRY("avx2")
__attribute__((noinline, aligned(64))) void decode_clean_run(const uint8_t*& text_in, const uint8_t* end,
                                                             uint8_t*& text_out) {
  // Local copies, which the stores cannot alias.
  const uint8_t* in = text_in;
  uint8_t* out = text_out;
  __m256i bytes;
  if (static_cast<size_t>(end - in) < kStep || !clean_bytes(load32(in), bytes)) return;
  __m256i next;
  while (static_cast<size_t>(end - in) >= 2 * kStep && clean_bytes(load32(in + kStep), next)) {
    store_wide(out, bytes);
    bytes = next;
    in += kStep;
    out += kStepBytes;
  }
  store_lanes_exact(out, bytes);
  text_in = in + kStep;
  text_out = out + kStepBytes;
}

// Turns of regular lines (lines.h), each step decoded where the layout puts it.
template <size_t kWidth, size_t kLines>
struct LineTurns : lines::TurnLayout<kWidth, kLines, kStep> {
  using Layout = lines::TurnLayout<kWidth, kLines, kStep>;
  using Layout::kBytes;
  using Layout::kSteps;
  using Layout::offset;

  // The bytes of step kIndex, after the CR LF of the line end it reaches, if it reaches one.
  template <size_t kIndex>
  QUORVANE_KERNEL_INLINE("avx2")
  static bool step(const uint8_t* in, __m256i& bytes) {
    constexpr size_t kFrom = offset(kIndex * kStep);
    // The characters of the step before the end of the line it starts in.
    constexpr size_t kBefore = kWidth - kIndex * kStep % kWidth;
    if constexpr (kBefore <= kStep) {
      if (!lines::is_cr_lf(in + kFrom + kBefore)) return false;
    }
    __m256i chars = load32(in + kFrom);
    // Line widths and steps are whole groups, so the blend takes 32-bit lanes.
    if constexpr (kBefore < kStep)
      chars = _mm256_blend_epi32(load32(in + kFrom + 2), chars, (1 << kBefore / 4) - 1);
    return clean_bytes(chars, bytes);
  }

  // Each step's bytes are stored 16 a lane once the next is known clean, the last step's exactly.
  template <size_t kIndex>
  QUORVANE_KERNEL_INLINE("avx2")
  static bool steps_from(const uint8_t* in, uint8_t* out, __m256i bytes) {
    if constexpr (kIndex == kSteps) {
      store_lanes_exact(out + (kSteps - 1) * kStepBytes, bytes);
      return true;
    } else {
      __m256i next;
      if (!step<kIndex>(in, next)) return false;
      store_wide(out + (kIndex - 1) * kStepBytes, bytes);
      return steps_from<kIndex + 1>(in, out, next);
    }
  }

  QUORVANE_KERNEL_INLINE("avx2") static bool turn(const uint8_t* in, uint8_t* out) {
    __m256i bytes;
    return step<0>(in, bytes) && steps_from<1>(in, out, bytes);
  }

  // From the start of a text that holds a turn: turns while they fit the layout. `in` and `out`
  // are left at the start of the first that does not, what its steps wrote to be written again.
  // Out of line for the registers, as decode_clean_run().
  QUORVANE_KERNEL_ENTRY("avx2")
  __attribute__((noinline)) static void decode(const uint8_t* text, const uint8_t*& text_in,
                                               const uint8_t* end, uint8_t* text_out, uint8_t*& turn_out) {
    const uint8_t* in = text;
    uint8_t* out = text_out;
    while (static_cast<size_t>(end - in) >= kBytes && turn(in, out)) {
      in += kBytes;
      out += kSteps * kStepBytes;
    }
    text_in = in;
    turn_out = out;
  }
};

// Lines of 76 characters (the host's default and MIME's) or 64, by the width of the first line,
// which ends at the text's first foreign byte; the turns check every line end. Eight lines of 76
// fill 19 steps. The general steps take what follows the last turn, and texts shorter than a turn
// of 76.
constexpr size_t kLinesMinimum = LineTurns<76, 8>::kBytes;
static_assert(kLinesMinimum >= LineTurns<64, 1>::kBytes);

}  // namespace

QUORVANE_KERNEL_ENTRY("avx2")
void encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out) {
  loops::encode<Block>(in, n, lineWrap, out);
}

// Chunks of alphabet characters only count whole, which needs no tally; from the first that is not
// clean (the first line's end, the "=" at the end of the text) on, the count goes chunk by chunk.
// Texts of lines of 64 or 76 characters, told by the first line's CR, try no chunk in vain; nor do
// texts of one chunk, where the call would cost what the chunk saves.
QUORVANE_KERNEL_ENTRY("avx2") uint64_t alphabet_characters(const uint8_t* in, size_t n) {
  if (n < 2 * Block::kCountChunk || in[64] == '\r' || in[76] == '\r')
    return loops::alphabet_characters<Block>(in, n);
  const uint8_t* const clean_end = clean_chunks_end(in, in + n);
  const size_t clean = static_cast<size_t>(clean_end - in);
  return clean + loops::alphabet_characters<Block>(clean_end, n - clean);
}

QUORVANE_KERNEL_ENTRY("avx2") void decode(const uint8_t* in, size_t n, uint8_t* out) {
  const uint8_t* const text = in;
  uint8_t* const text_out = out;
  const uint8_t* const end = in + n;
  // The first line, or the whole text when it is not wrapped; then lines in turns from the start
  // when the first is 76 or 64 characters long. Shorter texts take the general steps alone, which go
  // through short lines faster.
  if (n >= kLinesMinimum) {
    decode_clean_run(in, end, out);
    if (static_cast<size_t>(end - in) >= kStep) {
      // The run stopped at a step that holds a foreign byte.
      const uint32_t alphabet =
          static_cast<uint32_t>(_mm256_movemask_epi8(alphabet_lanes(nibbles(load32(in)))));
      const size_t width = static_cast<size_t>(in - text) + static_cast<unsigned>(__builtin_ctz(~alphabet));
      if (width == 76) {
        LineTurns<76, 8>::decode(text, in, end, text_out, out);
      } else if (width == 64) {
        LineTurns<64, 1>::decode(text, in, end, text_out, out);
      }
    }
  }
  loops::decode<Block>(in, static_cast<size_t>(end - in), out);
}

}  // namespace codecs::x86::base64::avx2

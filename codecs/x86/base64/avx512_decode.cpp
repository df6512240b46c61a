// Base64 decoding and its count for AVX-512 (VBMI, VBMI2), 64 characters a step. One two-table
// byte permute maps the low 7 bits of every byte to its 6-bit value or a mark; the byte's own high
// bit marks the rest. A step of alphabet characters only becomes 48 bytes directly. Any other step
// compresses its alphabet characters to the front of a vector and appends them to a run held in
// another, which gives 48 bytes each time it reaches 64 characters: any layout of foreign bytes
// costs the same. Lines of 76 or 64 characters, each ended by CR LF, as encoders write them, go
// faster: their steps' addresses are known ahead, and a step that holds a CR LF drops it with a
// blend of two loads (LineTurns). The ends are masked loads and stores, which touch no byte
// outside the buffers.
#include <immintrin.h>

#include <utility>

#include "codecs/x86/avx512_steps.h"
#include "codecs/x86/base64/kernels.h"
#include "codecs/x86/base64/lines.h"
#include "codecs/x86/base64/loops.h"
#include "codecs/x86/target.h"

namespace codecs::x86::base64::avx512 {
namespace {

using namespace avx512_steps;

constexpr size_t kStep = 64;
constexpr size_t kStepBytes = kStep / 4 * 3;

// Indexed by the low 7 bits of a byte.
struct Table {
  alignas(64) uint8_t bytes[128];
};

// The 6-bit value of each alphabet character; a set high bit ("=" included) for every other byte.
constexpr Table make_values() {
  Table table{};
  for (uint8_t& value : table.bytes) value = 0x80;
  for (uint8_t value = 0; value < 64; ++value)
    table.bytes[static_cast<uint8_t>(codecs::base64::kAlphabet[value])] = value;
  return table;
}
constexpr Table kValues = make_values();

// For the count: 1 for each alphabet character, kCountedPad for "=", 0 for the others. The four
// steps of a count chunk add up to at most 4 * kCountedPad in a lane, which stays below 256, and
// any "=" shows above the 4 that the characters can add.
constexpr size_t kCountChunkSteps = 4;
constexpr uint8_t kCountedPad = 0x20;
constexpr Table make_counted() {
  Table table{};
  for (const char c : codecs::base64::kAlphabet)
    if (c != '\0') table.bytes[static_cast<uint8_t>(c)] = 1;
  table.bytes[static_cast<uint8_t>('=')] = kCountedPad;
  return table;
}
constexpr Table kCounted = make_counted();

// Where each of the 48 bytes of 16 groups comes from after join()'s multiplies: the 3 low bytes of
// each 32-bit lane, high byte first.
struct JoinIndex {
  alignas(64) uint8_t bytes[64];
};
constexpr JoinIndex make_join_index() {
  JoinIndex index{};
  for (int i = 0; i < 48; ++i) index.bytes[i] = static_cast<uint8_t>(i / 3 * 4 + 2 - i % 3);
  return index;
}
constexpr JoinIndex kJoinIndex = make_join_index();

// The first set bit of a mask that has one.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) size_t first_of(__mmask64 bits) {
  const uint32_t low = low_half(bits);
  return low != 0 ? static_cast<size_t>(__builtin_ctz(low))
                  : 32 + static_cast<size_t>(__builtin_ctz(high_half(bits)));
}

// The 6-bit values of a step of characters, and which of them are alphabet characters.
struct Step {
  __m512i values;
  __mmask64 alphabet;
};

QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
Step classify(__m512i chars, AsciiTable value_table) {
  const __m512i values = look_up(value_table, chars);
  return {values,
          _mm512_testn_epi8_mask(_mm512_or_si512(values, chars), _mm512_set1_epi8(static_cast<char>(0x80)))};
}

// The 6-bit values s0 s1 s2 s3 of each 32-bit lane become 3 bytes, packed into the low 48 bytes.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) __m512i join(__m512i values) {
  const __m512i pairs =
      _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));  // s0 << 6 | s1, s2 << 6 | s3
  const __m512i groups = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));  // 24 bits per lane
  return permute(load64(kJoinIndex.bytes), groups);
}

// The 48 bytes of join() as 32 and 16, which measures faster than a masked store.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) void store_step(uint8_t* out, __m512i bytes) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), low_256(bytes));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm512_maskz_extracti32x4_epi32(0xF, bytes, 2));
}

// The alphabet characters not yet decoded: the first 64 - room (below 64) bytes of `values`. Kept
// as the room left, which is what a step must bring to fill it.
struct Run {
  __m512i values;
  size_t room;
};

// Appends `count` values from the front of `taken`; 64 of them give a step's 48 bytes. One byte
// permute, by the indices from `room` on, moves the new values up behind the held ones: the indices
// that reach 64 (bit 6) mark the lanes they fill. When the run fills, the same permute brings what
// is left of `taken` to the front, and the next run does not wait for this one.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) void append(Run& run, __m512i taken, size_t count, uint8_t*& out) {
  const __m512i indices = positions_from(run.room);
  const __mmask64 behind = _mm512_test_epi8_mask(indices, _mm512_set1_epi8(0x40));
  const __m512i joined = _mm512_mask_permutexvar_epi8(run.values, behind, indices, taken);
  if (count >= run.room) {
    store_step(out, join(joined));
    out += kStepBytes;
    run.room += kStep - count;
    run.values = permute(indices, taken);
  } else {
    run.room -= count;
    run.values = joined;
  }
}

// The held values as a short last group or groups: a group of 2 or 3 characters gives the bytes
// its bits cover, which join() gives from the zero values after them.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) void end_run(const Run& run, uint8_t* out) {
  const size_t held = kStep - run.room;
  if (held == 0) return;
  const __m512i values = _mm512_maskz_mov_epi8(first_positions(held), run.values);
  store_first(out, join(values), held / 4 * 3 + held % 4 * 3 / 4);
}

// The count's vector of 1 per alphabet character and kCountedPad per "=".
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
__m512i counted(__m512i chars, AsciiTable counted_table) { return look_up_ascii(counted_table, chars); }

// A step of alphabet characters only gives its 48 bytes directly; says whether it was one.
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512) bool write_clean(const Step& step, uint8_t* out) {
  if (!_kortestc_mask64_u8(step.alphabet, step.alphabet)) return false;
  store_step(out, join(step.values));
  return true;
}

// Turns of regular lines (lines.h), each step decoded where the layout puts it.
template <size_t kWidth, size_t kLines>
struct LineTurns : lines::TurnLayout<kWidth, kLines, kStep> {
  using Layout = lines::TurnLayout<kWidth, kLines, kStep>;
  using Layout::kBytes;
  using Layout::kSteps;
  using Layout::offset;

  // Checks the CR LF of the line end the step reaches, if it reaches one, before it writes.
  template <size_t kIndex>
  QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
  static bool step(const uint8_t* in, uint8_t* out, AsciiTable value_table) {
    constexpr size_t kFrom = offset(kIndex * kStep);
    // The characters of the step before the end of the line it starts in.
    constexpr size_t kBefore = kWidth - kIndex * kStep % kWidth;
    if constexpr (kBefore <= kStep) {
      if (!lines::is_cr_lf(in + kFrom + kBefore)) return false;
    }
    __m512i chars = load64(in + kFrom);
    if constexpr (kBefore < kStep)
      chars = _mm512_mask_blend_epi8(first_positions(kBefore), load64(in + kFrom + 2), chars);
    return write_clean(classify(chars, value_table), out + kIndex * kStepBytes);
  }

  template <size_t... kIndex>
  QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
  static bool turn(const uint8_t* in, uint8_t* out, AsciiTable value_table, std::index_sequence<kIndex...>) {
    return (step<kIndex>(in, out, value_table) && ...);
  }

  // From the start of a text that holds a turn: turns while they fit the layout. `in` and `out`
  // are left at the start of the first that does not, what its steps wrote to be written again.
  QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
  static void decode(const uint8_t* text, const uint8_t*& in, const uint8_t* end, uint8_t* text_out,
                     uint8_t*& out, AsciiTable value_table) {
    in = text;
    out = text_out;
    while (static_cast<size_t>(end - in) >= kBytes &&
           turn(in, out, value_table, std::make_index_sequence<kSteps>{})) {
      in += kBytes;
      out += kSteps * kStepBytes;
    }
  }
};

// Lines of 76 characters (the host's default and MIME's) or 64, by the width of the first line,
// which ends at the text's first foreign byte; the turns check every line end. Sixteen lines of
// 76 fill 19 steps. The general steps take what follows the last turn. Shorter texts than a turn
// of 76 are left to them: at 1 KiB the search alone measures slower than they are.
constexpr size_t kLinesMinimum = LineTurns<76, 16>::kBytes;
static_assert(kLinesMinimum >= LineTurns<64, 1>::kBytes);
QUORVANE_KERNEL_INLINE(QUORVANE_AVX512)
void decode_lines(const uint8_t* text, size_t width, const uint8_t*& in, const uint8_t* end,
                  uint8_t* text_out, uint8_t*& out, AsciiTable value_table) {
  if (width == 76) {
    LineTurns<76, 16>::decode(text, in, end, text_out, out, value_table);
  } else if (width == 64) {
    LineTurns<64, 1>::decode(text, in, end, text_out, out, value_table);
  }
}

// The count as loops.h walks it, chunks of four steps, then step by step up to the first "=",
// the last step masked.
struct CountBlock {
  static constexpr size_t kCountChunk = kCountChunkSteps * kStep;
  using Tally = __m512i;

  __attribute__((target(QUORVANE_AVX512))) static bool count_chunk(const uint8_t* in, Tally& tally) {
    const AsciiTable counted_table = ascii_table(kCounted.bytes);
    __m512i counts = counted(load64(in), counted_table);
#pragma GCC unroll 4
    for (size_t at = kStep; at < kCountChunk; at += kStep)
      counts = _mm512_add_epi8(counts, counted(load64(in + at), counted_table));
    if (!none(_mm512_test_epi8_mask(counts, _mm512_set1_epi8(static_cast<char>(-kCountedPad))))) return false;
    tally = _mm512_add_epi8(tally, counts);
    return true;
  }
  __attribute__((target(QUORVANE_AVX512))) static uint32_t sum(Tally tally) { return sum_bytes(tally); }

  __attribute__((target(QUORVANE_AVX512))) static uint64_t count_tail(const uint8_t* in, size_t n) {
    const AsciiTable counted_table = ascii_table(kCounted.bytes);
    const uint8_t* const end = in + n;
    uint64_t characters = 0;
    while (in != end) {
      const size_t rest = static_cast<size_t>(end - in) < kStep ? static_cast<size_t>(end - in) : kStep;
      const __m512i counts = counted(load_first(in, rest), counted_table);
      const __mmask64 alphabet = _mm512_cmpeq_epi8_mask(counts, _mm512_set1_epi8(1));
      const __mmask64 pad = _mm512_cmpeq_epi8_mask(counts, _mm512_set1_epi8(kCountedPad));
      if (!none(pad)) return characters + bit_count(both(alphabet, first_positions(first_of(pad))));
      characters += bit_count(alphabet);
      in += rest;
    }
    return characters;
  }
};

}  // namespace

QUORVANE_KERNEL_ENTRY(QUORVANE_AVX512) uint64_t alphabet_characters(const uint8_t* in, size_t n) {
  return loops::alphabet_characters<CountBlock>(in, n);
}

QUORVANE_KERNEL_ENTRY(QUORVANE_AVX512) void decode(const uint8_t* in, size_t n, uint8_t* out) {
  const AsciiTable value_table = ascii_table(kValues.bytes);
  const __m512i pad = _mm512_set1_epi8('=');
  const uint8_t* const text = in;
  uint8_t* const text_out = out;
  const uint8_t* const end = in + n;
  // The first line, or the whole text when it is not wrapped, in steps of alphabet characters.
  while (static_cast<size_t>(end - in) >= kStep) {
    const Step step = classify(load64(in), value_table);
    if (!write_clean(step, out)) {
      if (n >= kLinesMinimum) {
        const size_t width = static_cast<size_t>(in - text) + first_of(_knot_mask64(step.alphabet));
        decode_lines(text, width, in, end, text_out, out, value_table);
      }
      break;
    }
    in += kStep;
    out += kStepBytes;
  }
  Run run{_mm512_setzero_si512(), kStep};
  // Two steps a turn: one loop test for both.
#pragma GCC unroll 2
  for (const uint8_t* const steps_end = in + (static_cast<size_t>(end - in) & ~(kStep - 1)); in != steps_end;
       in += kStep) {
    const __m512i chars = load64(in);
    const Step step = classify(chars, value_table);
    if (run.room == kStep && write_clean(step, out)) {
      out += kStepBytes;
      continue;
    }
    if (!none(_mm512_cmpeq_epi8_mask(chars, pad))) break;
    append(run, _mm512_maskz_compress_epi8(step.alphabet, step.values), bit_count(step.alphabet), out);
  }
  // The last step: what is left below 64 bytes, or the step of the first "=", where the text ends.
  const size_t rest = static_cast<size_t>(end - in) < kStep ? static_cast<size_t>(end - in) : kStep;
  if (rest > 0) {
    const __m512i chars = load_first(in, rest);
    Step step = classify(chars, value_table);
    const __mmask64 pads = _mm512_cmpeq_epi8_mask(chars, pad);
    if (!none(pads)) step.alphabet = both(step.alphabet, first_positions(first_of(pads)));
    append(run, _mm512_maskz_compress_epi8(step.alphabet, step.values), bit_count(step.alphabet), out);
  }
  end_run(run, out);
}

}  // namespace codecs::x86::base64::avx512

// Base64 kernels for SSSE3: 16 characters per step.
#include <immintrin.h>

#include "codecs/x86/base64/kernels.h"
#include "codecs/x86/base64/loops.h"
#include "codecs/x86/base64/short.h"
#include "codecs/x86/base64/ssse3_steps.h"
#include "codecs/x86/ssse3_steps.h"
#include "codecs/x86/target.h"

namespace codecs::x86::base64::ssse3 {
namespace {

namespace steps = base64::ssse3_steps;

// Pairs of decoding steps a turn spill on 8 vector registers and run slower than the single
// steps, so this block has no decode_clean.
QUORVANE_KERNEL_ENTRY("ssse3") __attribute__((noinline)) uint64_t count_rest(const uint8_t* in, size_t n) {
  return short_walks::count<short_walks::Step16>(in, n);
}

struct Block {
  static constexpr size_t kChars = 16;
  static constexpr size_t kBytes = 12;
  static constexpr size_t kEncodeReads = 16;
  static constexpr size_t kEncodeReadsBefore = 0;
  static constexpr size_t kCountChunk = 128;
  using Tally = __m128i;

  __attribute__((target("ssse3"))) static void encode(const uint8_t* in, uint8_t* out) {
    steps::encode16(in, out);
  }
  __attribute__((target("ssse3"))) static void encode16(const uint8_t* in, uint8_t* out) {
    steps::encode16(in, out);
  }
  __attribute__((target("ssse3"))) static loops::Classes decode(const uint8_t* in, uint8_t* out) {
    return steps::decode16(in, out);
  }

  // Eight steps, one test for "=" among them: saturating sums, which no number of "=" can wrap.
  __attribute__((target("ssse3"))) static bool count_chunk(const uint8_t* in, Tally& tally) {
    __m128i counts = steps::count16(in);
#pragma GCC unroll 8
    for (size_t at = 16; at < kCountChunk; at += 16) counts = _mm_adds_epu8(counts, steps::count16(in + at));
    const __m128i pad_bits = _mm_and_si128(counts, _mm_set1_epi8(static_cast<char>(-steps::kCountedPad)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(pad_bits, _mm_setzero_si128())) != 0xFFFF) return false;
    tally = _mm_add_epi8(tally, counts);
    return true;
  }
  __attribute__((target("ssse3"))) static uint32_t sum(Tally tally) {
    return x86::ssse3_steps::sum_bytes(tally);
  }
  // From 16 bytes the short walk's steps, out of line, which leaves the chunk loop the code it has
  // without them.
  __attribute__((target("ssse3"))) static uint64_t count_tail(const uint8_t* in, size_t n) {
    return n < short_walks::Step16::kWidth ? scalar::alphabet_characters(in, n) : count_rest(in, n);
  }
};

}  // namespace

QUORVANE_KERNEL_ENTRY("ssse3")
void encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out) {
  loops::encode<Block>(in, n, lineWrap, out);
}

QUORVANE_KERNEL_ENTRY("ssse3") uint64_t alphabet_characters(const uint8_t* in, size_t n) {
  return loops::alphabet_characters<Block>(in, n);
}

QUORVANE_KERNEL_ENTRY("ssse3") void decode(const uint8_t* in, size_t n, uint8_t* out) {
  loops::decode<Block>(in, n, out);
}

}  // namespace codecs::x86::base64::ssse3

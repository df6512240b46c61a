// Base64 kernels for SSSE3: 16 characters per step.
#include <immintrin.h>

#include "codecs/x86/base64/kernels.h"
#include "codecs/x86/base64/loops.h"
#include "codecs/x86/base64/ssse3_steps.h"
#include "codecs/x86/target.h"

namespace codecs::x86::ssse3 {
namespace {

namespace loops = base64::loops;
namespace steps = base64::ssse3_steps;

// Pairs of decoding steps a turn spill on 8 vector registers and run slower than the single
// steps, so this block has no decode_clean.
struct Block {
  static constexpr size_t kChars = 16;
  static constexpr size_t kBytes = 12;
  static constexpr size_t kEncodeReads = 16;
  static constexpr size_t kEncodeReadsBefore = 0;
  static constexpr size_t kCountChunk = 64;
  using Tally = __m128i;

  __attribute__((target("ssse3"))) static void encode(const uint8_t* in, uint8_t* out) { steps::encode16(in, out); }
  __attribute__((target("ssse3"))) static void encode16(const uint8_t* in, uint8_t* out) { steps::encode16(in, out); }
  __attribute__((target("ssse3"))) static loops::Classes decode(const uint8_t* in, uint8_t* out) {
    return steps::decode16(in, out);
  }

  // Four steps, one test for "=" among them.
  __attribute__((target("ssse3"))) static bool count_chunk(const uint8_t* in, Tally& tally) {
    // Folded one vector at a time, which leaves registers for the tally and the tables.
    __m128i classes = steps::counted_classes(in);
    __m128i seen = classes;
    __m128i foreign = _mm_cmpeq_epi8(classes, _mm_setzero_si128());  // 0xFF (-1) for each foreign byte
    for (size_t at = 16; at < kCountChunk; at += 16) {
      classes = steps::counted_classes(in + at);
      seen = _mm_or_si128(seen, classes);
      foreign = _mm_add_epi8(foreign, _mm_cmpeq_epi8(classes, _mm_setzero_si128()));
    }
    if (_mm_movemask_epi8(seen) != 0) return false;
    tally = _mm_sub_epi8(tally, foreign);
    return true;
  }
  __attribute__((target("ssse3"))) static uint64_t foreign(Tally tally) {
    const __m128i sums = _mm_sad_epu8(tally, _mm_setzero_si128());
    return uint64_t{static_cast<uint32_t>(_mm_cvtsi128_si32(sums))} +
           static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
};

}  // namespace

QUORVANE_KERNEL_ENTRY("ssse3") void base64_encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out) {
  loops::encode<Block>(in, n, lineWrap, out);
}

QUORVANE_KERNEL_ENTRY("ssse3") uint64_t base64_alphabet_characters(const uint8_t* in, size_t n) {
  return loops::alphabet_characters<Block>(in, n);
}

QUORVANE_KERNEL_ENTRY("ssse3") void base64_decode(const uint8_t* in, size_t n, uint8_t* out) {
  loops::decode<Block>(in, n, out);
}

}  // namespace codecs::x86::ssse3

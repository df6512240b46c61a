// Base64 kernels for SSSE3: 16 characters per step.
#include <immintrin.h>

#include "codecs/x86/base64/kernels.h"
#include "codecs/x86/base64/loops.h"
#include "codecs/x86/base64/ssse3_steps.h"
#include "codecs/x86/target.h"

namespace codecs::x86::ssse3 {
namespace {

namespace steps = ssse3_steps;

struct Block {
  static constexpr size_t kChars = 16;
  static constexpr size_t kBytes = 12;
  static constexpr size_t kEncodeReads = 16;

  __attribute__((target("ssse3"))) static void encode(const uint8_t* in, uint8_t* out) { steps::encode16(in, out); }
  __attribute__((target("ssse3"))) static void encode16(const uint8_t* in, uint8_t* out) { steps::encode16(in, out); }
  // Pairs of steps a turn spill on 8 vector registers and run slower than the single steps.
  __attribute__((target("ssse3"))) static void decode_clean(const uint8_t*&, const uint8_t*, uint8_t*&) {}
  __attribute__((target("ssse3"))) static base64_loops::Classes decode(const uint8_t* in, uint8_t* out) {
    return steps::decode16(in, out);
  }

  // Alphabet bytes tally in byte lanes, summed every 255 steps before a lane can wrap.
  __attribute__((target("ssse3"))) static uint64_t count(const uint8_t*& in, const uint8_t* end) {
    const __m128i pad = _mm_set1_epi8('=');
    __m128i sums = _mm_setzero_si128();
    bool pad_seen = false;
    while (!pad_seen && static_cast<size_t>(end - in) >= kChars) {
      __m128i tally = _mm_setzero_si128();
      for (size_t steps_left = 255; steps_left > 0 && static_cast<size_t>(end - in) >= kChars; --steps_left) {
        const __m128i chars = steps::load(in);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(chars, pad)) != 0) {
          pad_seen = true;
          break;
        }
        tally = _mm_sub_epi8(tally, steps::alphabet_lanes(steps::nibbles(chars)));
        in += kChars;
      }
      sums = _mm_add_epi64(sums, _mm_sad_epu8(tally, _mm_setzero_si128()));
    }
    return static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
};

}  // namespace

QUORVANE_KERNEL_ENTRY("ssse3") void base64_encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out) {
  base64_loops::encode<Block>(in, n, lineWrap, out);
}

QUORVANE_KERNEL_ENTRY("ssse3") uint64_t base64_alphabet_characters(const uint8_t* in, size_t n) {
  return base64_loops::alphabet_characters<Block>(in, n);
}

QUORVANE_KERNEL_ENTRY("ssse3") void base64_decode(const uint8_t* in, size_t n, uint8_t* out) {
  base64_loops::decode<Block>(in, n, out);
}

}  // namespace codecs::x86::ssse3

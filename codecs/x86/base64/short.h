// The Base64 walks of the inputs a level's kernels take too slowly, in a few overlapping vector
// steps, and the entry points of <level>_short.cpp that start with them. Only the kernel files and
// dispatch.cpp include this.
#pragma once

#include <cstddef>
#include <cstdint>

#include <immintrin.h>

#include "codecs/always_inline.h"
#include "codecs/x86/base64/ssse3_steps.h"
#include "codecs/x86/ssse3_steps.h"
#include "codecs/x86/target.h"

namespace codecs::x86::base64 {

// The SSSE3 and AVX2 counts: below kShortCountBelow bytes (from 16) the short walk, the level's
// kernel (alphabet_characters) from there. The kernels count in chunks of 128 (SSSE3) and 256
// (AVX2) bytes and leave what is left to the scalar count; the short walk is faster below 256
// bytes at both levels (measured).
#define QUORVANE_BASE64_SHORT_FIRST(level, below)            \
  namespace level::short_first {                             \
  inline constexpr size_t kShortCountBelow = below;          \
  uint64_t alphabet_characters(const uint8_t* in, size_t n); \
  }
QUORVANE_BASE64_SHORT_FIRST(ssse3, 256)
QUORVANE_BASE64_SHORT_FIRST(avx2, 256)
#undef QUORVANE_BASE64_SHORT_FIRST

namespace short_walks {

// The alphabet characters of in[0, n) before the first "=", for n from Step::kWidth below 255
// steps: steps of kWidth bytes from the start, the last of them ending at n and counting only
// the bytes the others left. Step supplies kWidth, the byte lanes of a Tally, their sum(tally) and
// count(p, from, tally), which adds the alphabet bytes of p[from, kWidth) before the first "=" to
// the tally and says whether there was no "=". Like the Blocks of loops.h, Step's functions carry
// their instruction set and the entry's flatten inlines them.
template <class Step>
QUORVANE_INLINE uint64_t alphabet_characters(const uint8_t* in, size_t n) {
  constexpr size_t kWidth = Step::kWidth;
  typename Step::Tally tally{};
  size_t at = 0;
  for (; n - at > kWidth; at += kWidth) {
    if (!Step::count(in + at, 0, tally)) return Step::sum(tally);
  }
  Step::count(in + n - kWidth, at - (n - kWidth), tally);
  return Step::sum(tally);
}

// Masks of a step's bytes: loaded from 32 - k, kWidth bytes of which the first k are 0xFF.
struct ByteWindow {
  alignas(64) uint8_t bytes[64];
};
inline constexpr ByteWindow kLeadingBytes = [] {
  ByteWindow window{};
  for (int k = 0; k < 32; ++k) window.bytes[k] = 0xFF;
  return window;
}();

// The 16-byte step, of the SSSE3 level and of the AVX2 one below 32 bytes.
struct Step16 {
  static constexpr size_t kWidth = 16;
  using Tally = __m128i;
  __attribute__((target("ssse3"))) static bool count(const uint8_t* p, size_t from, Tally& tally) {
    const __m128i counts =
        _mm_andnot_si128(x86::ssse3_steps::load16(kLeadingBytes.bytes + 32 - from), ssse3_steps::count16(p));
    const unsigned pads =
        x86::ssse3_steps::mask_of(_mm_cmpeq_epi8(counts, _mm_set1_epi8(ssse3_steps::kCountedPad)));
    if (pads == 0) {
      tally = _mm_add_epi8(tally, counts);
      return true;
    }
    const __m128i before = x86::ssse3_steps::load16(kLeadingBytes.bytes + 32 - __builtin_ctz(pads));
    tally = _mm_add_epi8(tally, _mm_and_si128(counts, before));
    return false;
  }
  __attribute__((target("ssse3"))) static uint32_t sum(const Tally& tally) {
    return x86::ssse3_steps::sum_bytes(tally);
  }
};

}  // namespace short_walks
}  // namespace codecs::x86::base64

// The short walks of the AVX2 level (short.h): the count of short inputs in 32-byte steps over the
// whole input, 16-byte ones below 32 bytes, where the kernel's 256-byte chunks would leave it to
// the scalar count; the encoder's and the one-pass decoder's.
#include <immintrin.h>

#include "codecs/x86/avx2_steps.h"
#include "codecs/x86/base64/avx2_steps.h"
// Declared hidden, as the library defines them, so that calls of the level's kernels bind here
// without the PLT's register and the encoder's can be a jump.
#pragma GCC visibility push(hidden)
#include "codecs/x86/base64/kernels.h"
#pragma GCC visibility pop
#include "codecs/x86/base64/short.h"
#include "codecs/x86/target.h"

namespace codecs::x86::base64::avx2::short_first {
namespace {

// 32 characters into 24 bytes (32 stored); the alphabet characters among them, one bit each.
struct DecodeStep32 {
  static constexpr size_t kChars = 32;
  static constexpr size_t kBytes = 24;
  static constexpr uint32_t kAll = ~uint32_t{0};
  __attribute__((target("avx2"))) static uint32_t decode(const uint8_t* in, uint8_t* out) {
    const __m256i chars = x86::avx2_steps::load32(in);
    const base64::avx2_steps::Nibbles nibbles = base64::avx2_steps::nibbles(chars);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        base64::avx2_steps::join_groups(base64::avx2_steps::to_values(chars, nibbles)));
    return x86::avx2_steps::mask_of(base64::avx2_steps::alphabet_lanes(nibbles));
  }
  __attribute__((target("avx2"))) static bool has_pad(const uint8_t* in) {
    return x86::avx2_steps::mask_of(_mm256_cmpeq_epi8(x86::avx2_steps::load32(in), _mm256_set1_epi8('='))) !=
           0;
  }
};

// 24 bytes (28 read) into 32 characters.
struct EncodeStep24 {
  static constexpr size_t kBytes = 24;
  using Smaller = short_walks::EncodeStep12;
  __attribute__((target("avx2"))) static void encode(const uint8_t* in, uint8_t* out) {
    base64::avx2_steps::encode24(in, out);
  }
};

}  // namespace

QUORVANE_KERNEL_ENTRY("avx2")
__attribute__((noinline)) static void encode_short(const uint8_t* in, size_t n, int32_t lineWrap,
                                                   uint8_t* out) {
  short_walks::encode<EncodeStep24>(in, n, lineWrap, out);
}

// A test and a jump to either walk: the long texts pay no frame of this function.
__attribute__((target("avx2"))) void encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out) {
  if (short_walks::short_encode(n, lineWrap, kShortEncodeBelow)) return encode_short(in, n, lineWrap, out);
  avx2::encode(in, n, lineWrap, out);
}

QUORVANE_KERNEL_ENTRY("avx2") uint64_t alphabet_characters(const uint8_t* in, size_t n) {
  if (n < kShortCountBelow) return short_walks::count<short_walks::Step32>(in, n);
  return avx2::alphabet_characters(in, n);
}

}  // namespace codecs::x86::base64::avx2::short_first

namespace codecs::x86::base64::avx2 {

QUORVANE_KERNEL_ENTRY("avx2") size_t decode_short(const uint8_t* in, size_t n, uint8_t* out) {
  if (n < short_walks::DecodeStep16::kChars) return scalar::decode_short(in, n, out);
  return short_walks::decode<short_first::DecodeStep32>(in, n, out);
}

}  // namespace codecs::x86::base64::avx2

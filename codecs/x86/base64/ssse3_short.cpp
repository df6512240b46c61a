// The Base64 count of the SSSE3 level for short inputs: 16-byte steps over the whole input
// (short.h), where the kernel's 128-byte chunks would leave much of it to the scalar count.
// Declared hidden, as the library defines them, so that calls of the level's kernels bind here
// without the PLT's register and the encoder's can be a jump.
#pragma GCC visibility push(hidden)
#include "codecs/x86/base64/kernels.h"
#pragma GCC visibility pop
#include "codecs/x86/base64/short.h"
#include "codecs/x86/target.h"

namespace codecs::x86::base64::ssse3::short_first {

QUORVANE_KERNEL_ENTRY("ssse3")
__attribute__((noinline)) static void encode_short(const uint8_t* in, size_t n, int32_t lineWrap,
                                                   uint8_t* out) {
  short_walks::encode<short_walks::EncodeStep12>(in, n, lineWrap, out);
}

// A test and a jump to either walk: the long texts pay no frame of this function.
__attribute__((target("ssse3"))) void encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out) {
  if (short_walks::short_encode(n, lineWrap, kShortEncodeBelow)) return encode_short(in, n, lineWrap, out);
  ssse3::encode(in, n, lineWrap, out);
}

QUORVANE_KERNEL_ENTRY("ssse3") uint64_t alphabet_characters(const uint8_t* in, size_t n) {
  if (n < kShortCountBelow) return short_walks::count<short_walks::Step16>(in, n);
  return ssse3::alphabet_characters(in, n);
}

}  // namespace codecs::x86::base64::ssse3::short_first

namespace codecs::x86::base64::ssse3 {

QUORVANE_KERNEL_ENTRY("ssse3") size_t decode_short(const uint8_t* in, size_t n, uint8_t* out) {
  if (n < short_walks::DecodeStep16::kChars) return scalar::decode_short(in, n, out);
  return short_walks::decode<short_walks::DecodeStep16>(in, n, out);
}

}  // namespace codecs::x86::base64::ssse3

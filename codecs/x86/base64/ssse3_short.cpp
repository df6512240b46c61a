// The Base64 count of the SSSE3 level for short inputs: 16-byte steps over the whole input
// (short.h), where the kernel's 128-byte chunks would leave much of it to the scalar count.
#include "codecs/x86/base64/kernels.h"
#include "codecs/x86/base64/short.h"
#include "codecs/x86/target.h"

namespace codecs::x86::base64::ssse3::short_first {
QUORVANE_KERNEL_ENTRY("ssse3") uint64_t alphabet_characters(const uint8_t* in, size_t n) {
  if (n < short_walks::Step16::kWidth) return scalar::count_walk(in, n);
  if (n < kShortCountBelow) return short_walks::alphabet_characters<short_walks::Step16>(in, n);
  return ssse3::alphabet_characters(in, n);
}

}  // namespace codecs::x86::base64::ssse3::short_first

// The quoted-printable encoder of the AVX2 level for short inputs: the short walk of short.h
// where an encoding reaches no soft break, the level's kernel otherwise.
#include "codecs/x86/quoted_printable/kernels.h"
#include "codecs/x86/quoted_printable/short.h"
#include "codecs/x86/target.h"

namespace codecs::x86::quoted_printable::avx2::short_first {

QUORVANE_KERNEL_ENTRY("avx2") uint64_t encoded_size(const uint8_t* in, size_t n) {
  return short_walks::encoded_size<avx2::encoded_size>(in, n);
}
QUORVANE_KERNEL_ENTRY("avx2") void encode(const uint8_t* in, size_t n, uint8_t* out) {
  short_walks::encode<avx2::encode>(in, n, out);
}
QUORVANE_KERNEL_ENTRY("avx2") size_t encode_short(const uint8_t* in, size_t n, uint8_t* out) {
  return short_walks::encode_short(in, n, out);
}

}  // namespace codecs::x86::quoted_printable::avx2::short_first

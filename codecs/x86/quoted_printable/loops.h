// The quoted-printable loops of 16-byte steps over a whole range, the whole of the SSSE3 kernels and
// the tail of the AVX2 and AVX-512 ones, then the scalar units for what is left. Only the kernel
// files include this.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codecs/quoted_printable_walk.h"
#include "codecs/x86/quoted_printable/ssse3_steps.h"
#include "codecs/x86/target.h"

namespace codecs::x86::quoted_printable::loops {

namespace walk = codecs::quoted_printable::walk;
namespace steps = quoted_printable::ssse3_steps;

// Encodes in[i, n), the line holding `column` characters so far.
template <class Sink>
QUORVANE_KERNEL_INLINE("ssse3")
void encode16(const uint8_t* in, size_t n, size_t i, int column, Sink& sink) {
  while (n - i >= steps::kEncodeChunkInput16) steps::encode_step16(in, n, i, column, sink);
  walk::encode_walk(in, n, i, column, sink);
}

// Decodes in[i, n), the whitespace in[run_start, i) still pending.
template <class Sink>
QUORVANE_KERNEL_INLINE("ssse3")
void decode16(const uint8_t* in, size_t n, size_t i, size_t run_start, Sink& sink) {
  while (i + 16 <= n) steps::decode_step16(in, n, i, run_start, sink);
  walk::decode_walk(in, n, i, run_start, sink);
}

}  // namespace codecs::x86::quoted_printable::loops

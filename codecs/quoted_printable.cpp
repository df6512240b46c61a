#include "codecs/quoted_printable.h"

#include "codecs/quoted_printable_scalar.h"
#include "codecs/x86/dispatch.h"
#include "codecs/x86/quoted_printable/short.h"

namespace codecs::quoted_printable {

// The levels' short encoders start where the inline walk stops and take every input the glue's
// short path passes, into its room.
namespace short_walks = x86::quoted_printable::short_walks;
static_assert(kShortEncodeWalkBelow == short_walks::kShortFrom &&
              kShortEncodeBelow == short_walks::kShortThrough + 1 &&
              kShortEncodeRoom >= short_walks::kShortRoom);

// The scalar walks inline into these (`flatten`), so that below the chosen kernel's minimum
// (x86/dispatch.cpp) an input costs one compare and no call.

[[gnu::flatten]] uint64_t encoded_size(const uint8_t* in, size_t n) {
  const x86::TextCodecKernels& kernels = x86::quoted_printable_kernels();
  if (n < kernels.minimum.encoded_size) return scalar::Entries::encoded_size(in, n);
  return kernels.encoded_size(in, n);
}

[[gnu::flatten]] void encode(const uint8_t* in, size_t n, uint8_t* out) {
  const x86::TextCodecKernels& kernels = x86::quoted_printable_kernels();
  if (n < kernels.minimum.encode) return scalar::Entries::encode(in, n, out);
  kernels.encode(in, n, out);
}

[[gnu::flatten]] uint64_t decoded_size(const uint8_t* in, size_t n) {
  const x86::TextCodecKernels& kernels = x86::quoted_printable_kernels();
  if (n < kernels.minimum.decoded_size) return scalar::Entries::decoded_size(in, n);
  return kernels.decoded_size(in, n);
}

[[gnu::flatten]] void decode(const uint8_t* in, size_t n, uint8_t* out) {
  const x86::TextCodecKernels& kernels = x86::quoted_printable_kernels();
  if (n < kernels.minimum.decode) return scalar::Entries::decode(in, n, out);
  kernels.decode(in, n, out);
}

[[gnu::flatten]] size_t encode_short(const uint8_t* in, size_t n, uint8_t* out) {
  const x86::TextCodecKernels& kernels = x86::quoted_printable_kernels();
  if (n < kernels.minimum.encode_short) return scalar::encode_short_walk(in, n, out);
  return kernels.encode_short(in, n, out);
}

[[gnu::flatten]] size_t decode_short(const uint8_t* in, size_t n, uint8_t* out) {
  const x86::TextCodecKernels& kernels = x86::quoted_printable_kernels();
  if (n < kernels.minimum.decode_short) return scalar::decode_short_walk(in, n, out);
  return kernels.decode_short(in, n, out);
}

}  // namespace codecs::quoted_printable

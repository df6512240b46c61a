#include "codecs/url_component.h"

#include "codecs/url_component_scalar.h"
#include "codecs/x86/dispatch.h"

namespace codecs::url_component {

// The scalar walks inline into these (`flatten`), so that below the chosen kernel's minimum
// (x86/dispatch.cpp) an input costs one compare and no call.

[[gnu::flatten]] uint64_t encoded_size(const uint8_t* in, size_t n) {
  const x86::TextCodecKernels& kernels = x86::url_component_kernels();
  if (n < kernels.minimum.encoded_size) return scalar::encoded_size_walk(in, n);
  return kernels.encoded_size(in, n);
}

[[gnu::flatten]] void encode(const uint8_t* in, size_t n, uint8_t* out) {
  const x86::TextCodecKernels& kernels = x86::url_component_kernels();
  if (n < kernels.minimum.encode) return scalar::encode_walk(in, n, out);
  kernels.encode(in, n, out);
}

[[gnu::flatten]] uint64_t decoded_size(const uint8_t* in, size_t n) {
  const x86::TextCodecKernels& kernels = x86::url_component_kernels();
  if (n < kernels.minimum.decoded_size) return scalar::decoded_size_walk(in, n);
  return kernels.decoded_size(in, n);
}

[[gnu::flatten]] void decode(const uint8_t* in, size_t n, uint8_t* out) {
  const x86::TextCodecKernels& kernels = x86::url_component_kernels();
  if (n < kernels.minimum.decode) {
    scalar::decode_walk(in, n, scalar::WritingSink{out});
    return;
  }
  kernels.decode(in, n, out);
}

[[gnu::flatten]] size_t encode_short(const uint8_t* in, size_t n, uint8_t* out) {
  const x86::TextCodecKernels& kernels = x86::url_component_kernels();
  // The room leaves the last four-byte store its spare bytes.
  if (n < kernels.minimum.encode_short) return static_cast<size_t>(scalar::store_pieces(in, n, out) - out);
  return kernels.encode_short(in, n, out);
}

[[gnu::flatten]] size_t decode_short(const uint8_t* in, size_t n, uint8_t* out) {
  const x86::TextCodecKernels& kernels = x86::url_component_kernels();
  // The room has a byte for each input byte.
  if (n < kernels.minimum.decode_short)
    return static_cast<size_t>(scalar::decode_walk<6>(in, n, scalar::WritingSink{out}).out - out);
  return kernels.decode_short(in, n, out);
}

}  // namespace codecs::url_component

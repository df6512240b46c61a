#include "codecs/base64.h"

#include "codecs/base64_scalar.h"
#include "codecs/x86/dispatch.h"

namespace codecs::base64 {
namespace {

// The kernel calls stay out of line while the scalar walks inline into the public functions
// (`flatten`), so that small inputs pay no more than a compare for the choice. The encoder and the
// one-pass decoder end in their kernel's call, which is then a jump.
[[gnu::noinline]] uint64_t kernel_alphabet_characters(const x86::Base64Kernels& kernels, const uint8_t* in,
                                                      size_t n) {
  return kernels.alphabet_characters(in, n);
}
[[gnu::noinline]] void kernel_decode(const x86::Base64Kernels& kernels, const uint8_t* in, size_t n,
                                     uint8_t* out) {
  kernels.decode(in, n, out);
}

}  // namespace

[[gnu::flatten]] void encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out) {
  const x86::Base64Kernels& kernels = x86::base64_kernels();
  if (n < kernels.minimum.encode) return scalar::encode_walk(in, n, lineWrap, out);
  kernels.encode(in, n, lineWrap, out);
}

[[gnu::flatten]] uint64_t decoded_size(const uint8_t* in, size_t n) {
  const x86::Base64Kernels& kernels = x86::base64_kernels();
  // At most n characters: the count and its scaling fit 32 bits.
  const size_t characters = static_cast<size_t>(n < kernels.minimum.alphabet_characters
                                                    ? scalar::count_walk(in, n)
                                                    : kernel_alphabet_characters(kernels, in, n));
  return decoded_length(characters);
}

[[gnu::flatten]] void decode(const uint8_t* in, size_t n, uint8_t* out) {
  const x86::Base64Kernels& kernels = x86::base64_kernels();
  if (n < kernels.minimum.decode) {
    scalar::decode_walk(in, n, out);
    return;
  }
  kernel_decode(kernels, in, n, out);
}

[[gnu::flatten]] size_t decode_short(const uint8_t* in, size_t n, uint8_t* out) {
  const x86::Base64Kernels& kernels = x86::base64_kernels();
  if (n < kernels.minimum.decode_short) return static_cast<size_t>(scalar::decode_walk(in, n, out) - out);
  return kernels.decode_short(in, n, out);
}

}  // namespace codecs::base64

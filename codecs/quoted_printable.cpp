#include "codecs/quoted_printable.h"

#include "codecs/quoted_printable_scalar.h"
#include "codecs/x86/dispatch.h"

namespace codecs::quoted_printable {
namespace {

// Below these many input bytes a kernel spends more on its set-up and tail than it saves
// (measured at every level).
constexpr size_t kEncodeKernelMinimum = 96;
constexpr size_t kDecodeKernelMinimum = 32;

}  // namespace

// The scalar walks inline into these (`flatten`), so that below the kernel's size an input costs
// one compare and no call.

[[gnu::flatten]] uint64_t encoded_size(const uint8_t* in, size_t n) {
  if (n < kEncodeKernelMinimum) return scalar::Entries::encoded_size(in, n);
  return x86::quoted_printable_kernels().encoded_size(in, n);
}

[[gnu::flatten]] void encode(const uint8_t* in, size_t n, uint8_t* out) {
  if (n < kEncodeKernelMinimum) return scalar::Entries::encode(in, n, out);
  x86::quoted_printable_kernels().encode(in, n, out);
}

[[gnu::flatten]] uint64_t decoded_size(const uint8_t* in, size_t n) {
  if (n < kDecodeKernelMinimum) return scalar::Entries::decoded_size(in, n);
  return x86::quoted_printable_kernels().decoded_size(in, n);
}

[[gnu::flatten]] void decode(const uint8_t* in, size_t n, uint8_t* out) {
  if (n < kDecodeKernelMinimum) return scalar::Entries::decode(in, n, out);
  x86::quoted_printable_kernels().decode(in, n, out);
}

[[gnu::flatten]] size_t encode_short(const uint8_t* in, size_t n, uint8_t* out) {
  return scalar::encode_short_walk(in, n, out);
}

[[gnu::flatten]] size_t decode_short(const uint8_t* in, size_t n, uint8_t* out) {
  return scalar::decode_short_walk(in, n, out);
}

}  // namespace codecs::quoted_printable

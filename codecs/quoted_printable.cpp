#include "codecs/quoted_printable.h"

#include "codecs/quoted_printable_walk.h"
#include "codecs/x86/dispatch.h"

namespace codecs::quoted_printable {

namespace scalar {

uint64_t encoded_size(const uint8_t* in, size_t n) {
  walk::CountingSink sink;
  walk::encode_walk(in, n, 0, 0, sink);
  return sink.count;
}

void encode(const uint8_t* in, size_t n, uint8_t* out) {
  walk::WritingSink sink{out};
  walk::encode_walk(in, n, 0, 0, sink);
}

uint64_t decoded_size(const uint8_t* in, size_t n) {
  walk::CountingSink sink;
  walk::decode_walk(in, n, 0, 0, sink);
  return sink.count;
}

void decode(const uint8_t* in, size_t n, uint8_t* out) {
  walk::WritingSink sink{out};
  walk::decode_walk(in, n, 0, 0, sink);
}

}  // namespace scalar

// Below these many input bytes a kernel spends more on its set-up and tail than it saves
// (measured on both levels).
constexpr size_t kEncodeKernelMinimum = 96;
constexpr size_t kDecodeKernelMinimum = 16;

uint64_t encoded_size(const uint8_t* in, size_t n) {
  if (n < kEncodeKernelMinimum) return scalar::encoded_size(in, n);
  return x86::quoted_printable_kernels().encoded_size(in, n);
}

void encode(const uint8_t* in, size_t n, uint8_t* out) {
  if (n < kEncodeKernelMinimum) return scalar::encode(in, n, out);
  x86::quoted_printable_kernels().encode(in, n, out);
}

uint64_t decoded_size(const uint8_t* in, size_t n) {
  if (n < kDecodeKernelMinimum) return scalar::decoded_size(in, n);
  return x86::quoted_printable_kernels().decoded_size(in, n);
}

void decode(const uint8_t* in, size_t n, uint8_t* out) {
  if (n < kDecodeKernelMinimum) return scalar::decode(in, n, out);
  x86::quoted_printable_kernels().decode(in, n, out);
}

}  // namespace codecs::quoted_printable

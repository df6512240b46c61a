// Quoted-printable kernels for SSSE3: 16 bytes per step.
#include "codecs/quoted_printable_walk.h"
#include "codecs/x86/target.h"
#include "codecs/x86/quoted_printable/kernels.h"
#include "codecs/x86/quoted_printable/steps.h"

namespace codecs::x86::ssse3 {
namespace {

namespace walk = quoted_printable::walk;
namespace runs = quoted_printable_runs;

template <class Sink>
__attribute__((target("ssse3"))) void encode_chunks(const uint8_t* in, size_t n, Sink& sink) {
  size_t i = 0;
  int column = 0;
  runs::encode_steps16(in, n, i, column, sink);
  walk::encode_walk(in, n, i, column, sink);
}

template <class Sink>
__attribute__((target("ssse3"))) void decode_chunks(const uint8_t* in, size_t n, Sink& sink) {
  size_t i = 0;
  size_t run_start = 0;
  runs::decode_steps16(in, n, i, run_start, sink);
  walk::decode_walk(in, n, i, run_start, sink);
}

}  // namespace

QUORVANE_KERNEL_ENTRY("ssse3") uint64_t quoted_printable_encoded_size(const uint8_t* in, size_t n) {
  if (n < walk::kEncodedCount32Limit) {
    walk::CountingSink<uint32_t> sink;
    encode_chunks(in, n, sink);
    return sink.count;
  }
  walk::CountingSink<uint64_t> sink;
  encode_chunks(in, n, sink);
  return sink.count;
}

QUORVANE_KERNEL_ENTRY("ssse3")
void quoted_printable_encode(const uint8_t* in, size_t n, uint8_t* out) {
  walk::WritingSink sink{out};
  encode_chunks(in, n, sink);
}

QUORVANE_KERNEL_ENTRY("ssse3") uint64_t quoted_printable_decoded_size(const uint8_t* in, size_t n) {
  // A decoded count never exceeds the input's length.
  walk::CountingSink<size_t> sink;
  decode_chunks(in, n, sink);
  return sink.count;
}

QUORVANE_KERNEL_ENTRY("ssse3")
void quoted_printable_decode(const uint8_t* in, size_t n, uint8_t* out) {
  walk::WritingSink sink{out};
  decode_chunks(in, n, sink);
}

}  // namespace codecs::x86::ssse3

// Quoted-printable kernels for SSSE3: 16 bytes per step.
#include "codecs/quoted_printable_walk.h"
#include "codecs/x86/quoted_printable/kernels.h"
#include "codecs/x86/quoted_printable/loops.h"
#include "codecs/x86/target.h"

namespace codecs::x86::ssse3 {

namespace walk = quoted_printable::walk;
namespace loops = quoted_printable_loops;

QUORVANE_KERNEL_ENTRY("ssse3") uint64_t quoted_printable_encoded_size(const uint8_t* in, size_t n) {
  // Escapes triple a byte and soft breaks add more, so the count can outgrow the input. Below the
  // limit a 32-bit counter is used; longer input runs the same loop with 64 bits.
  if (n < walk::kEncodedCount32Limit) {
    walk::CountingSink<uint32_t> sink;
    loops::encode16(in, n, 0, 0, sink);
    return sink.count;
  }
  walk::CountingSink<uint64_t> sink;
  loops::encode16(in, n, 0, 0, sink);
  return sink.count;
}

QUORVANE_KERNEL_ENTRY("ssse3")
void quoted_printable_encode(const uint8_t* in, size_t n, uint8_t* out) {
  // The same loop as the size kernel drives this sink, so out needs room for the size counted for
  // the same input.
  walk::WritingSink sink{out};
  loops::encode16(in, n, 0, 0, sink);
}

QUORVANE_KERNEL_ENTRY("ssse3") uint64_t quoted_printable_decoded_size(const uint8_t* in, size_t n) {
  // A decoded count never exceeds the input's length.
  walk::CountingSink<size_t> sink;
  // Both positions start at 0, meaning no whitespace is pending before the first byte.
  loops::decode16(in, n, 0, 0, sink);
  return sink.count;
}

QUORVANE_KERNEL_ENTRY("ssse3")
void quoted_printable_decode(const uint8_t* in, size_t n, uint8_t* out) {
  walk::WritingSink sink{out};
  loops::decode16(in, n, 0, 0, sink);
}

}  // namespace codecs::x86::ssse3

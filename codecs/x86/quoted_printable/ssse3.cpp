// Quoted-printable kernels for SSSE3: 16 bytes per step.
#include "codecs/quoted_printable_walk.h"
#include "codecs/x86/quoted_printable/kernels.h"
#include "codecs/x86/quoted_printable/loops.h"
#include "codecs/x86/target.h"

namespace codecs::x86::quoted_printable::ssse3 {
namespace {

namespace walk = codecs::quoted_printable::walk;

// The whole-range walks of this level, for walk::Entries.
struct Walks {
  template <class Sink>
  __attribute__((target("ssse3"))) static void encode(const uint8_t* in, size_t n, Sink& sink) {
    loops::encode16(in, n, 0, 0, sink);
  }
  template <class Sink>
  __attribute__((target("ssse3"))) static void decode(const uint8_t* in, size_t n, Sink& sink) {
    loops::decode16(in, n, 0, 0, sink);
  }
};
using Entries = walk::Entries<Walks>;

}  // namespace

QUORVANE_KERNEL_ENTRY("ssse3") uint64_t encoded_size(const uint8_t* in, size_t n) {
  return Entries::encoded_size(in, n);
}
QUORVANE_KERNEL_ENTRY("ssse3") void encode(const uint8_t* in, size_t n, uint8_t* out) {
  Entries::encode(in, n, out);
}
QUORVANE_KERNEL_ENTRY("ssse3") uint64_t decoded_size(const uint8_t* in, size_t n) {
  return Entries::decoded_size(in, n);
}
QUORVANE_KERNEL_ENTRY("ssse3") void decode(const uint8_t* in, size_t n, uint8_t* out) {
  Entries::decode(in, n, out);
}

}  // namespace codecs::x86::quoted_printable::ssse3

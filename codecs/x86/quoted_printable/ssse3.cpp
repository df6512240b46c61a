// Quoted-printable kernels for SSSE3: 16 bytes per step.
#include "codecs/quoted_printable_walk.h"
#include "codecs/x86/quoted_printable/kernels.h"
#include "codecs/x86/quoted_printable/loops.h"
#include "codecs/x86/quoted_printable/short.h"
#include "codecs/x86/quoted_printable/ssse3_steps.h"
#include "codecs/x86/target.h"

namespace codecs::x86::quoted_printable::ssse3 {
namespace {

namespace walk = codecs::quoted_printable::walk;
namespace steps = quoted_printable::ssse3_steps;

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

// What the windows of a plain short input count, and what they write.
struct KeptCount {
  size_t count = 0;
  QUORVANE_KERNEL_INLINE("ssse3")
  void operator()(const steps::Window16&, const steps::PlainWindow16&, unsigned kept) {
    count += escape::ssse3_steps::bit_count16(kept);
  }
};
struct KeptWriter {
  uint8_t* out;
  QUORVANE_KERNEL_INLINE("ssse3")
  void operator()(const steps::Window16& window, const steps::PlainWindow16& block, unsigned kept) {
    out = steps::write_window16(window, block, kept, out);
  }
};

// Writes the decoding of a plain short input to out, whose room reaches 16 bytes past it, and
// sets `size` to its length; returns false, having written anything, when the input is not plain.
QUORVANE_KERNEL_INLINE("ssse3")
bool short_decode_into_room(const uint8_t* in, size_t n, uint8_t* out, size_t& size) {
  const size_t end = steps::short_end(in, n);
  KeptWriter writer{out};
  if (end == 0 || !steps::take_windows16(in, end, writer)) return false;
  size = static_cast<size_t>(writer.out - out);
  return true;
}

}  // namespace

QUORVANE_KERNEL_ENTRY("ssse3") uint64_t encoded_size(const uint8_t* in, size_t n) {
  return Entries::encoded_size(in, n);
}
QUORVANE_KERNEL_ENTRY("ssse3") void encode(const uint8_t* in, size_t n, uint8_t* out) {
  Entries::encode(in, n, out);
}
QUORVANE_KERNEL_ENTRY("ssse3") uint64_t decoded_size(const uint8_t* in, size_t n) {
  if (n <= steps::kShortThrough) {
    const size_t end = steps::short_end(in, n);
    KeptCount kept;
    if (end != 0 && steps::take_windows16(in, end, kept)) return kept.count;
    if (n < steps::kKernelFrom) return scalar::Entries::decoded_size(in, n);
  }
  return Entries::decoded_size(in, n);
}
QUORVANE_KERNEL_ENTRY("ssse3") void decode(const uint8_t* in, size_t n, uint8_t* out) {
  if (n <= steps::kShortThrough) {
    uint8_t decoded[steps::kShortThrough + 16];
    size_t size;
    if (short_decode_into_room(in, n, decoded, size)) return steps::copy_exact(out, decoded, size);
    if (n < steps::kKernelFrom) return scalar::Entries::decode(in, n, out);
  }
  Entries::decode(in, n, out);
}

// Not flattened: the kernels it falls back on stay calls.
__attribute__((target("ssse3"), force_align_arg_pointer)) size_t decode_short(const uint8_t* in, size_t n,
                                                                              uint8_t* out) {
  size_t size;
  if (short_decode_into_room(in, n, out, size)) return size;
  size = static_cast<size_t>(decoded_size(in, n));
  decode(in, n, out);
  return size;
}

}  // namespace codecs::x86::quoted_printable::ssse3

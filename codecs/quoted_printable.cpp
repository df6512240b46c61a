#include "codecs/quoted_printable.h"

#include "codecs/quoted_printable_walk.h"
#include "codecs/x86/dispatch.h"

namespace codecs::quoted_printable {

namespace {

bool ends_stretch(uint8_t b) {
  const walk::DecodeClass cls = walk::kDecodeClasses.of[b];
  return cls == walk::DecodeClass::kEquals || cls == walk::DecodeClass::kLineEnd;
}

bool is_space_or_tab(uint8_t b) { return b == walk::kSpace || b == walk::kTab; }

// The same walk, but the bytes up to the next "=" or line end are taken as one stretch: all of
// them are written except the spaces and tabs that end it, which stay pending.
template <class Sink>
void decode_by_stretches(const uint8_t* in, size_t n, Sink& sink) {
  size_t i = 0;
  size_t run_start = 0;
  while (i < n) {
    size_t end = i;
    while (end < n && !ends_stretch(in[end])) ++end;
    size_t written_end = end;
    while (written_end > i && is_space_or_tab(in[written_end - 1])) --written_end;
    if (written_end > i) {
      sink.copy(in + run_start, written_end - run_start);
      run_start = written_end;
    }
    i = end;
    if (i < n) walk::decode_unit(in, n, i, run_start, sink);
  }
  // Whitespace at the end of the input is dropped like at a line end.
}

}  // namespace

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
  decode_by_stretches(in, n, sink);
  return sink.count;
}

void decode(const uint8_t* in, size_t n, uint8_t* out) {
  walk::WritingSink sink{out};
  decode_by_stretches(in, n, sink);
}

}  // namespace scalar

// Below these many input bytes a kernel spends more on its set-up and tail than it saves
// (measured on both levels).
constexpr size_t kEncodeKernelMinimum = 96;
constexpr size_t kDecodeKernelMinimum = 32;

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

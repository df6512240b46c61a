#include "codecs/quoted_printable_scalar.h"

namespace codecs::quoted_printable::scalar {

// Each entry point holds its whole walk, so that it costs no further call.
uint64_t encoded_size(const uint8_t* in, size_t n) { return Entries::encoded_size(in, n); }
void encode(const uint8_t* in, size_t n, uint8_t* out) { Entries::encode(in, n, out); }
uint64_t decoded_size(const uint8_t* in, size_t n) { return Entries::decoded_size(in, n); }
void decode(const uint8_t* in, size_t n, uint8_t* out) { Entries::decode(in, n, out); }
size_t encode_short(const uint8_t* in, size_t n, uint8_t* out) {
  WritingSink sink{out};
  Walks::encode(in, n, sink);
  return static_cast<size_t>(sink.out - out);
}
size_t decode_short(const uint8_t* in, size_t n, uint8_t* out) { return decode_short_walk(in, n, out); }

}  // namespace codecs::quoted_printable::scalar

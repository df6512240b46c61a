#include "codecs/quoted_printable.h"

#include "codecs/quoted_printable_walk.h"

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

uint64_t encoded_size(const uint8_t* in, size_t n) { return scalar::encoded_size(in, n); }
void encode(const uint8_t* in, size_t n, uint8_t* out) { scalar::encode(in, n, out); }
uint64_t decoded_size(const uint8_t* in, size_t n) { return scalar::decoded_size(in, n); }
void decode(const uint8_t* in, size_t n, uint8_t* out) { scalar::decode(in, n, out); }

}  // namespace codecs::quoted_printable

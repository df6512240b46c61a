#include "codecs/url_component_scalar.h"

namespace codecs::url_component::scalar {

// Each entry point holds its whole walk, so that it costs no further call.
uint64_t encoded_size(const uint8_t* in, size_t n) { return encoded_size_walk(in, n); }
void encode(const uint8_t* in, size_t n, uint8_t* out) { encode_walk(in, n, out); }
uint64_t decoded_size(const uint8_t* in, size_t n) { return decoded_size_walk(in, n); }
void decode(const uint8_t* in, size_t n, uint8_t* out) { decode_walk(in, n, WritingSink{out}); }
size_t encode_short(const uint8_t* in, size_t n, uint8_t* out) {
  return static_cast<size_t>(store_pieces(in, n, out) - out);
}
size_t decode_short(const uint8_t* in, size_t n, uint8_t* out) {
  return static_cast<size_t>(decode_walk<6>(in, n, WritingSink{out}).out - out);
}

}  // namespace codecs::url_component::scalar

/*
 * Gives the inline walks out-of-line entry points and adds a decoder for a single group whose
 * characters foreign bytes may separate.
 */
#include "codecs/base64_scalar.h"

namespace codecs::base64::scalar {

void encode(const uint8_t* in, size_t n, int32_t lineWrap, uint8_t* out) {
  encode_walk(in, n, lineWrap, out);
}

uint64_t alphabet_characters(const uint8_t* in, size_t n) { return count_walk(in, n); }

void decode(const uint8_t* in, size_t n, uint8_t* out) { decode_walk(in, n, out); }

size_t decode_short(const uint8_t* in, size_t n, uint8_t* out) {
  return static_cast<size_t>(decode_walk(in, n, out) - out);
}

size_t decode_split_group(const uint8_t* in, size_t n, uint8_t* out) {
  GroupInHand group;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t value = kReverse[in[i]];
    if (value == kPad) break;
    // Skipped bytes count as taken: QU, CR LF, JD returns 6 and writes ABC.
    if (value < 64 && take_character(group, value, out)) return i + 1;
  }
  return 0;
}

}  // namespace codecs::base64::scalar

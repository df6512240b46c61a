// The Base64 encoder and its reference walk at a fixed line width, in the (input, length) shape
// of the other transforms.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reference/walks.h"
#include "codecs/base64.h"

namespace bench {

template <int32_t LineWrap>
uint64_t base64_encoded_size(const uint8_t*, size_t n) {
  return codecs::base64::encoded_size(n, LineWrap);
}

template <int32_t LineWrap>
void base64_encode(const uint8_t* in, size_t n, uint8_t* out) {
  codecs::base64::encode(in, n, LineWrap, out);
}

template <int32_t LineWrap>
size_t reference_base64_encode(const uint8_t* in, size_t n, uint8_t* out) {
  return reference::base64_encode(in, n, LineWrap, out);
}

}  // namespace bench

// How a codec writes a short input without counting it first: the glue gives such an input a
// buffer on the stack and copies the result once into the string it builds for it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace codecs {

struct ShortWriter {
  // Writes the result of in[0, n), n below `below`, into `room` bytes, which it may use past the
  // result, and returns the result's length.
  size_t (*write)(const uint8_t* in, size_t n, uint8_t* out);
  size_t below;
  size_t room;
};

}  // namespace codecs
